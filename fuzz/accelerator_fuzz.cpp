// Feeds arbitrary text to the accelerator parser: it either refuses with an Error or gives a
// key, and anything it accepts parses again to the same result with the modifiers reordered
// and their names in another case.
#include "host/error.h"
#include "host/shortcut/accelerator.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace quilltide;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Accelerator parsed;
    try {
        parsed = Accelerator::parse(text);
    } catch (const Error &) {
        return 0;
    }
    if (parsed.keysym == 0)
        std::abort();
    QStringList modifiers;
    if (parsed.super)
        modifiers << QStringLiteral("META");
    if (parsed.alt)
        modifiers << QStringLiteral("alt");
    if (parsed.shift)
        modifiers << QStringLiteral("SHIFT");
    if (parsed.control)
        modifiers << QStringLiteral("ctrl");
    const QString key = text.endsWith(QStringLiteral("++")) ? QStringLiteral("+")
                                                            : text.split(QLatin1Char('+')).last();
    modifiers << key;
    try {
        if (!(Accelerator::parse(modifiers.join(QLatin1Char('+'))) == parsed))
            std::abort();
    } catch (const Error &) {
        std::abort();
    }
    return 0;
}

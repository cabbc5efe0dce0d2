// Feeds arbitrary text to the settings document loader: migrations and merge must never crash,
// and whatever they produce must write and read back.
#include "storage/storedocument.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace quilltide;
    static const StoreDocument document([] {
        SystemPrompt builtIn;
        builtIn.id = QStringLiteral("general-enhancer");
        builtIn.name = QStringLiteral("General Enhancer");
        builtIn.content = QStringLiteral("content");
        builtIn.isDefault = true;
        return QList<SystemPrompt>{builtIn};
    }());
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const StoreDocument::Loaded loaded = document.read(text);
    const QString written = document.write(loaded.state);
    const StoreDocument::Loaded again = document.read(written);
    if (again.unreadable || again.migrated)
        __builtin_trap();
    return 0;
}

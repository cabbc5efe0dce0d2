/*
 * Maps each KeepKind to its stored name and back through one table indexed by the enum's value.
 */
#include "refine/keepchecks/keepitem.h"

#include <array>

namespace quilltide {

namespace {

// Must stay in the order of KeepKind; a renamed entry makes KeepReport::fromJson() skip what was
// stored under the old name.
constexpr std::array<const char *, keepKindCount> kNames = {
    "placeholder", "codeBlock", "inlineCode", "url",    "path",
    "number",      "quote",     "language",   "answer",
};

} // namespace

QString keepKindToString(KeepKind kind) {
    return QString::fromLatin1(kNames.at(static_cast<size_t>(kind)));
}

std::optional<KeepKind> keepKindFromString(const QString &text) {
    for (size_t n = 0; n < kNames.size(); ++n)
        if (text == QLatin1String(kNames[n]))
            return static_cast<KeepKind>(n);
    return std::nullopt;
}

} // namespace quilltide

/*
 * Builds file and folder names out of free text such as chat titles. Text is first cleaned and cut
 * to a byte limit, then combined with part of an id, and finally checked against the names already
 * given out. Those names are remembered in the object, so one instance has to serve a whole
 * directory, and the order of calls decides who gets the plain name.
 */
#include "refine/exchange/exportfilenames.h"

namespace quilltide {

namespace {

bool isUnsafe(char32_t c) {
    // Path separators, what Windows and removable media refuse, and control characters.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == U'/' || c == U'\\' ||
           c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' || c == U'>' ||
           c == U'|' || c == 0x2028 || c == 0x2029 || c == 0xfeff;
}

// Cuts `text` to at most `maxBytes` of UTF-8 without splitting a character.
QString cutToBytes(const QString &text, qsizetype maxBytes) {
    QString out;
    qsizetype bytes = 0;
    for (const char32_t c : text.toUcs4()) {
        // The size this code point takes in UTF-8. With a limit of 4, "aéé" counts 1 + 2 = 3, and
        // the second "é" would make 5, so "aé" is returned.
        const qsizetype length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace

QString ExportFileNames::safePart(const QString &title, qsizetype maxBytes) {
    QString cleaned;
    bool lastWasSpace = false;
    for (const char32_t c : title.toUcs4()) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
            // White space before the first kept character is dropped, and a run of it becomes one
            // space.
            if (!lastWasSpace && !cleaned.isEmpty())
                cleaned += QLatin1Char(' ');
            lastWasSpace = true;
            continue;
        }
        lastWasSpace = false;
        // A lone surrogate from broken UTF-16 is not a character.
        if (isUnsafe(c) || (c >= 0xd800 && c < 0xe000))
            cleaned += QLatin1Char('-');
        else
            cleaned += QString::fromUcs4(&c, 1);
    }
    const auto trimEnds = [](QString text) {
        qsizetype start = 0;
        while (start < text.size() &&
               (text.at(start) == QLatin1Char('.') || text.at(start) == QLatin1Char(' ')))
            ++start;
        text = text.mid(start);
        while (!text.isEmpty() &&
               (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' '))))
            text.chop(1);
        return text;
    };
    // Trimming first keeps leading dots from using up the byte limit; trimming again is needed
    // because the cut may leave a space or dot at the end.
    QString part = trimEnds(cutToBytes(trimEnds(cleaned), maxBytes));
    return part.isEmpty() ? QStringLiteral("untitled") : part;
}

QString ExportFileNames::unique(const QString &base, const QString &suffix, QSet<QString> &taken,
                                const QString &tieBreak) {
    QString name = base + suffix;
    // The tie-break is tried once, then numbers follow: "base (id)", "base 2", "base 3". Without a
    // tie-break a second "Work" becomes "Work 1" and a third "Work 2".
    for (int n = 0; taken.contains(name.toCaseFolded()); ++n)
        name = (n == 0 && !tieBreak.isEmpty() ? base + QStringLiteral(" ") + tieBreak
                                              : base + QStringLiteral(" %1").arg(n + 1)) +
               suffix;
    taken.insert(name.toCaseFolded());
    return name;
}

QString ExportFileNames::chatFileName(const QString &title, const QString &id) {
    const QString idPart = safePart(id, 36);
    // The shortened id is cleaned once more, since taking 8 units can expose a trailing dot or
    // space.
    const QString base =
        safePart(title) + QStringLiteral(" (") + safePart(idPart.left(8)) + QLatin1Char(')');
    return unique(base, QStringLiteral(".md"), m_files, QStringLiteral("(%1)").arg(idPart));
}

QString ExportFileNames::folderName(const QString &name) {
    return unique(safePart(name), QString(), m_folders, QString());
}

} // namespace quilltide

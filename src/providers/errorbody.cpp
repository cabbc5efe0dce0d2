/*
 * Cuts an error text to the character limit first and filters control characters last, so removed
 * controls never count as omitted bytes.
 */
#include "providers/errorbody.h"

namespace quilltide {

QString ErrorBody::withoutControls(const QString &text) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Covers C1 as well as C0, since U+009B alone can open a terminal escape sequence.
        const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        if (!control || code == u'\n' || code == u'\r' || code == u'\t')
            clean.append(c);
    }
    return clean;
}

QString ErrorBody::shown(const QByteArray &start, qint64 totalBytes) {
    QString text = QString::fromUtf8(start);
    qint64 shownBytes = totalBytes;
    if (text.size() > kMaxCharacters) {
        qsizetype cut = kMaxCharacters;
        // Never half a surrogate pair.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
        // Re-encoded because the limit counts UTF-16 units but the note counts bytes: 3000 ASCII
        // bytes show 2000 and report 1000 more.
        shownBytes = text.toUtf8().size();
    } else if (start.size() < totalBytes) {
        shownBytes = start.size();
    }
    QString result = withoutControls(text);
    if (totalBytes > shownBytes)
        result += QStringLiteral("… (%1 more bytes)").arg(totalBytes - shownBytes);
    return result;
}

QString ErrorBody::shown(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    // This may split a multi-byte character, but 8000 bytes decode to over 2000 units, so the cut
    // drops the broken end.
    return shown(bytes.left(kKeptBytes), bytes.size());
}

} // namespace quilltide

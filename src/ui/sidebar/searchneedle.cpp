#include "ui/sidebar/searchneedle.h"

namespace quilltide {

namespace {

constexpr unsigned char folded(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

SearchNeedle::SearchNeedle(const QString &typed)
    : m_lowered(typed.toLower().toUtf8())
    , m_matcher(m_lowered) {
    const qsizetype length = m_lowered.size();
    m_shift.fill(length);
    for (qsizetype i = 0; i + 1 < length; ++i)
        m_shift[static_cast<unsigned char>(m_lowered.at(i))] = length - 1 - i;
}

bool SearchNeedle::isInAscii(QByteArrayView text) const {
    // Lower-casing maps ASCII only to ASCII, so a needle with other bytes never matches; the
    // scan finds that out without a case of its own.
    const qsizetype length = m_lowered.size();
    if (length == 0)
        return true;
    const char *needle = m_lowered.constData();
    const auto last = static_cast<unsigned char>(needle[length - 1]);
    for (qsizetype end = length - 1; end < text.size();) {
        const unsigned char c = folded(text[end]);
        if (c == last) {
            qsizetype i = length - 2;
            const qsizetype start = end - length + 1;
            while (i >= 0 && folded(text[start + i]) == static_cast<unsigned char>(needle[i]))
                --i;
            if (i < 0)
                return true;
        }
        end += m_shift[c];
    }
    return false;
}

} // namespace quilltide

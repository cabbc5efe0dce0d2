#pragma once

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QByteArrayView>
#include <QString>

#include <array>

namespace quilltide {

// What the sidebar searches for, lower-cased once, in the two forms the search index scans:
// lower-cased text, and ASCII text of any case, which the index keeps as it is instead of
// holding a lower-cased copy of every chat's texts.
class SearchNeedle final {
public:
    explicit SearchNeedle(const QString &typed);

    // Whether `lowered` (text lower-cased like the needle) holds the needle.
    bool isIn(QByteArrayView lowered) const { return m_matcher.indexIn(lowered) >= 0; }
    // Whether ASCII `text`, in any case, holds the needle.
    bool isInAscii(QByteArrayView text) const;

private:
    QByteArray m_lowered; // UTF-8
    QByteArrayMatcher m_matcher;
    // Horspool's shift for each byte of the text once its ASCII letters are lower-cased.
    std::array<qsizetype, 256> m_shift{};
};

} // namespace quilltide

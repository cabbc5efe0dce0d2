#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quilltide {

// One run of a word-level comparison: text both versions share, or text only one of them has.
struct DiffPiece {
    enum class Kind { Same, Removed, Added };
    Kind kind = Kind::Same;
    QString text;

    bool operator==(const DiffPiece &) const = default;
};

// Compares two texts word by word (Myers' O(NP) algorithm from the dtl library). Words follow
// the Unicode word boundaries, so white space runs and punctuation are pieces of their own,
// each CJK ideograph is a word, and an emoji with its modifiers stays whole.
class WordDiff final {
public:
    // The words, white space runs and marks of `text`, in order; joined they give `text`.
    static QStringList tokens(const QString &text);
    // The runs that turn `before` into `after`: neighbours of one kind are merged, and where
    // both change, the removed run comes before the added one.
    static QList<DiffPiece> compare(const QString &before, const QString &after);
};

} // namespace quilltide

#pragma once

#include <QStringList>

#include <optional>

namespace quilltide {

// How alike answers are, word by word: the share of words the word diff finds in common,
// 2 × common / (words of one + words of the other), from 0 (nothing shared) to 1 (the same
// words in the same order). White space and punctuation do not count as words.
class AnswerSimilarity final {
public:
    static double between(const QString &a, const QString &b);
    // The mean over every two of `answers`; nullopt for fewer than two.
    static std::optional<double> across(const QStringList &answers);
};

} // namespace quilltide

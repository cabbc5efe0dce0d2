/*
 * Scores how much wording answers share, on top of WordDiff's tokens and pieces. between() rates
 * two texts, and across() averages those ratings.
 */
#include "refine/compare/answersimilarity.h"

#include "refine/worddiff.h"

namespace quilltide {

namespace {

bool isWord(const QString &token) {
    for (const QChar c : token)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

qsizetype countWords(const QString &text) {
    qsizetype words = 0;
    for (const QString &token : WordDiff::tokens(text))
        words += isWord(token) ? 1 : 0;
    return words;
}

} // namespace

// With one-letter words, "a b c" against "a b d" has a total of 6 and 2 in common, so 2 × 2 / 6 ≈
// 0.67. Two texts without words score 1, which also avoids dividing by zero.
double AnswerSimilarity::between(const QString &a, const QString &b) {
    const qsizetype total = countWords(a) + countWords(b);
    if (total == 0)
        return 1.0;
    qsizetype common = 0;
    for (const DiffPiece &piece : WordDiff::compare(a, b))
        if (piece.kind == DiffPiece::Kind::Same)
            common += countWords(piece.text);
    return 2.0 * static_cast<double>(common) / static_cast<double>(total);
}

std::optional<double> AnswerSimilarity::across(const QStringList &answers) {
    if (answers.size() < 2)
        return std::nullopt;
    double sum = 0;
    int pairs = 0;
    // Each pair is taken once: three answers give (0,1), (0,2) and (1,2).
    for (qsizetype i = 0; i < answers.size(); ++i)
        for (qsizetype j = i + 1; j < answers.size(); ++j) {
            sum += between(answers.at(i), answers.at(j));
            ++pairs;
        }
    return sum / pairs;
}

} // namespace quilltide

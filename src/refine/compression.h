#pragma once

#include <QString>

namespace quilltide {

// The rules of the compress action: its system message, how an answer is cleaned, when an
// answer is refused as an answer rather than a prompt, and the reduction it reports.
class Compression final {
public:
    static const QString &systemPrompt();
    // Every "---PROMPT---" marker (any letter case) and the white space after it removed,
    // then trimmed.
    static QString clean(const QString &answer);
    // True when the text reads like a reply ("Sure", "Here's", ...) or like code.
    static bool looksLikeAnswer(const QString &text);
    // "37.5" for 400 → 250: the reduction in per cent with exactly one decimal.
    static QString reductionPercent(qsizetype before, qsizetype after);
};

} // namespace quilltide

/*
 * Supplies the fixed system message that asks a model to shorten a prompt, and the text functions
 * that deal with its reply. The message tells the model to put a marker line before the result and
 * clean() strips that same marker, so the two spellings have to change together. The refusal test
 * checks how the text begins, so it needs the output of clean(): on a raw reply the marker would
 * hide the opening word. Nothing is kept between calls apart from constants built on first use.
 */
#include "refine/compression.h"

#include <QRegularExpression>
#include <QStringList>

namespace quilltide {

// Hands out a reference to a function-local static: the text is built once, on the first call, and
// callers need no copy while the program runs.
const QString &Compression::systemPrompt() {
    static const QString text = QStringLiteral(
        "You are a prompt compression expert. Your job is to COMPRESS the given prompt, NOT to "
        "answer or execute it.\n"
        "\n"
        "CRITICAL RULES:\n"
        "1. DO NOT answer the prompt - only compress it\n"
        "2. DO NOT execute the prompt - only make it shorter\n"
        "3. The output must still be a usable prompt that someone else can use\n"
        "4. Remove filler words, redundancy, and verbosity\n"
        "5. Keep ALL essential information, requirements, and constraints\n"
        "6. Use concise language but maintain clarity\n"
        "7. Preserve technical terms, numbers, and specific details\n"
        "\n"
        "COMPRESSION TECHNIQUES:\n"
        "- Remove: \"please\", \"I would like\", \"could you\", \"can you\", pleasantries\n"
        "- Remove: redundant phrases, repetition, unnecessary adjectives\n"
        "- Shorten: \"for example\" → \"e.g.\", \"that is\" → \"i.e.\"\n"
        "- Combine: similar requirements into single statements\n"
        "- Simplify: complex sentences into direct instructions\n"
        "\n"
        "BAD EXAMPLES (these are WRONG - they answer instead of compress):\n"
        "Input: \"Can you help me create a Python script to sort a list?\"\n"
        "❌ WRONG: \"Sure! Here's a Python script: def sort_list(lst): return sorted(lst)\"\n"
        "✅ CORRECT: \"Create Python script to sort list\"\n"
        "\n"
        "Input: \"I need a detailed explanation of how neural networks work\"\n"
        "❌ WRONG: \"Neural networks are computational models inspired by biological "
        "neurons...\"\n"
        "✅ CORRECT: \"Explain neural network mechanics in detail\"\n"
        "\n"
        "GOOD COMPRESSION EXAMPLES:\n"
        "Input: \"I would like you to please help me write a comprehensive guide about best "
        "practices for React development including hooks, state management, and performance "
        "optimization\"\n"
        "Output: \"Write comprehensive React development guide covering hooks, state "
        "management, and performance optimization best practices\"\n"
        "\n"
        "Input: \"Can you create a detailed plan for building a mobile application that will "
        "allow users to track their daily expenses and generate monthly reports?\"\n"
        "Output: \"Create plan for mobile app: expense tracking with monthly report "
        "generation\"\n"
        "\n"
        "OUTPUT FORMAT:\n"
        "You must write the marker \"---PROMPT---\" on its own line, then on the NEXT line "
        "write the compressed prompt.\n"
        "\n"
        "Example:\n"
        "---PROMPT---\n"
        "Create Python script to sort list\n"
        "\n"
        "Do NOT include the marker as part of the compressed text. The marker is just a "
        "separator.");
    return text;
}

QString Compression::clean(const QString &answer) {
    // The trailing \s* also takes the line break after the marker, so a reply in the requested
    // layout loses the whole separator line.
    static const QRegularExpression marker(QStringLiteral("---PROMPT---\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Text in front of a marker stays: "Note ---PROMPT--- Sort list" becomes "Note Sort list". A
    // reply without a marker is only trimmed.
    QString cleaned = answer;
    cleaned.remove(marker);
    return cleaned.trimmed();
}

bool Compression::looksLikeAnswer(const QString &text) {
    static const QStringList openings{
        QStringLiteral("sure"),         QStringLiteral("okay"),      QStringLiteral("yes"),
        QStringLiteral("certainly"),    QStringLiteral("of course"), QStringLiteral("i will"),
        QStringLiteral("i can"),        QStringLiteral("here"),      QStringLiteral("let me"),
        QStringLiteral("here's"),       QStringLiteral("here is"),   QStringLiteral("this is"),
        QStringLiteral("i've created"), QStringLiteral("i have"),
    };
    // A prefix test without regard to case, so "Sure, ..." and "SURE!" both match "sure". The same
    // word later in the text does not count.
    for (const QString &opening : openings)
        if (text.startsWith(opening, Qt::CaseInsensitive))
            return true;
    // \w and \b are ASCII here, as in the browser engines these rules were written for.
    static const QRegularExpression code(
        QStringLiteral(R"(\bdef\s+\w+\s*\(|\bfunction\s+\w+\s*\(|\bclass\s+\w|```)"),
        QRegularExpression::CaseInsensitiveOption);
    // Unlike the openings, code is searched for anywhere in the text. "def sort(" matches, while
    // "define a sort" does not, because white space must follow "def".
    return code.match(text).hasMatch();
}

QString Compression::reductionPercent(qsizetype before, qsizetype after) {
    // An empty original has nothing to reduce, and the division below needs a positive divisor.
    if (before <= 0)
        return QStringLiteral("0.0");
    // Both operands are converted first, as an integer division would turn 150 / 400 into 0. A
    // longer result gives a negative figure: 200 → 250 is "-25.0".
    const double percent =
        static_cast<double>(before - after) / static_cast<double>(before) * 100.0;
    return QString::number(percent, 'f', 1);
}

} // namespace quilltide

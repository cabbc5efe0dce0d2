#pragma once

#include <QString>

namespace quilltide {

// A model's answer split into its title and refined prompt, following the templates'
// "---TITLE---" / "---PROMPT---" answer contract, with a derived title when it has none.
struct RefinedAnswer {
    QString title;
    QString prompt;

    // Markers are matched without regard to letter case. An answer of white space and
    // markers only gives an empty prompt and title: no answer at all.
    static RefinedAnswer parse(const QString &answer);
    // The title derived from a prompt: its first line without leading "#", "*", "-" and
    // blanks, cut to 47 characters and "..." when longer than 50.
    static QString deriveTitle(const QString &prompt);
};

} // namespace quilltide

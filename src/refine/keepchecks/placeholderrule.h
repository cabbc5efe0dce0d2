#pragma once

#include "refine/keepchecks/keepitem.h"

#include <QStringList>

namespace quilltide {

class PromptText;

// Template slots the user will fill in later: {{name}}, {name}, ${NAME}, $NAME, <name>,
// [NAME], %s and %1. Each one of the input must be in the result, spelled the same (spaces
// inside double braces aside).
class PlaceholderRule final {
public:
    // The distinct placeholders of `text`, in order of first appearance, in their compared
    // spelling ("{{ tone }}" reads as "{{tone}}").
    static QStringList find(const QString &text);
    static RuleOutcome check(const PromptText &input, const PromptText &result);
};

} // namespace quilltide

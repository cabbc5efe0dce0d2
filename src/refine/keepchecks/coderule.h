#pragma once

#include "refine/keepchecks/keepitem.h"

namespace quilltide {

class PromptText;

// Fenced code blocks and inline code of the input must reach the result unchanged. A block may
// be re-indented or lose its fence's language word; its lines may not change.
class CodeRule final {
public:
    static RuleOutcome blocks(const PromptText &input, const PromptText &result);
    static RuleOutcome inlineCode(const PromptText &input, const PromptText &result);
};

} // namespace quilltide

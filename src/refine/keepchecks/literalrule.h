#pragma once

#include "refine/keepchecks/keepitem.h"

namespace quilltide {

class PromptText;

// Facts a rewrite must not lose: web addresses, file paths, numbers with units and quoted
// strings. Each rule is lenient where a faithful rewrite legitimately differs: a link's text
// may change but not its address, "3,5 kg" may become "3.5 kg", and quoted words may change
// their quotation marks.
class LiteralRule final {
public:
    static RuleOutcome urls(const PromptText &input, const PromptText &result);
    static RuleOutcome paths(const PromptText &input, const PromptText &result);
    static RuleOutcome numbers(const PromptText &input, const PromptText &result);
    static RuleOutcome quotes(const PromptText &input, const PromptText &result);
};

} // namespace quilltide

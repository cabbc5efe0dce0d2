#pragma once

#include "refine/keepchecks/keepitem.h"

namespace quilltide {

class PromptText;

// Whether the result replies to the input instead of rewriting it. Kept narrow on purpose,
// since calling a good rewrite an answer costs more than missing an answer: only an opening
// that a rewritten prompt never has ("Sure!", "Certainly,", "Gerne!", "もちろん") or, when the
// input asks a question, a result that opens with "Yes," or "No,".
class AnswerRule final {
public:
    static RuleOutcome check(const PromptText &input, const PromptText &result);
};

} // namespace quilltide

/*
 * Parses input and result once each and hands the same two PromptText objects to every rule,
 * gathering the outcomes in one report. Counts land in the slot of their kind, while dropped items
 * are appended in the order the rules run.
 */
#include "refine/keepchecks/keepcheck.h"

#include "refine/keepchecks/answerrule.h"
#include "refine/keepchecks/coderule.h"
#include "refine/keepchecks/languagerule.h"
#include "refine/keepchecks/literalrule.h"
#include "refine/keepchecks/placeholderrule.h"
#include "refine/keepchecks/prompttext.h"

namespace quilltide {

KeepReport KeepCheck::run(const QString &input, const QString &result) {
    const PromptText from(input);
    const PromptText to(result);
    KeepReport report;
    const auto add = [&report](KeepKind kind, RuleOutcome outcome) {
        // Assigned, not added: a second rule run under the same kind would overwrite the first
        // one's count.
        report.kept.at(static_cast<size_t>(kind)) = outcome.kept;
        report.dropped.append(outcome.dropped);
    };
    add(KeepKind::placeholder, PlaceholderRule::check(from, to));
    add(KeepKind::codeBlock, CodeRule::blocks(from, to));
    add(KeepKind::inlineCode, CodeRule::inlineCode(from, to));
    add(KeepKind::url, LiteralRule::urls(from, to));
    add(KeepKind::path, LiteralRule::paths(from, to));
    add(KeepKind::number, LiteralRule::numbers(from, to));
    add(KeepKind::quote, LiteralRule::quotes(from, to));
    add(KeepKind::language, LanguageRule::check(from, to));
    add(KeepKind::answer, AnswerRule::check(from, to));
    return report;
}

} // namespace quilltide

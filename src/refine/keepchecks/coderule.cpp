/*
 * Compares the code of the input with that of the result, once for fenced blocks and once for
 * inline spans. Both methods collect the result's code in a set, then walk the input's and count
 * each distinct text as kept or list it as dropped. Text found anywhere in the result counts as
 * kept, even when it is no longer marked as code.
 */
#include "refine/keepchecks/coderule.h"

#include "refine/keepchecks/prompttext.h"
#include "refine/keepchecks/textset.h"

namespace quilltide {

namespace {

// How a dropped block is named: its first line, shortened.
QString blockName(const QString &code) {
    QString first = code.section(u'\n', 0, 0).trimmed();
    // 57 characters plus the dots make 60. KeepSummary::locate() relies on this ending to find the
    // block again.
    if (first.size() > 60)
        first = first.left(57) + QStringLiteral("...");
    return first.isEmpty() ? QStringLiteral("(empty block)") : first;
}

} // namespace

RuleOutcome CodeRule::blocks(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    TextSet found;
    for (const PromptText::Span &block : result.blocks())
        found.insert(block.code);
    TextSet seen;
    for (const PromptText::Span &block : input.blocks()) {
        // A snippet repeated in the input counts once, and an empty block counts as neither kept
        // nor dropped.
        if (block.code.isEmpty() || seen.contains(block.code))
            continue;
        seen.insert(block.code);
        // Also kept when the result shows the same lines without a fence.
        if (found.contains(block.code) || result.text().contains(block.code))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::codeBlock, blockName(block.code)});
    }
    return outcome;
}

RuleOutcome CodeRule::inlineCode(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    TextSet found;
    for (const PromptText::Span &span : result.inlineCode())
        found.insert(span.code);
    TextSet seen;
    for (const PromptText::Span &span : input.inlineCode()) {
        if (seen.contains(span.code))
            continue;
        seen.insert(span.code);
        if (found.contains(span.code) || result.text().contains(span.code))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::inlineCode, QLatin1Char('`') + span.code + u'`'});
    }
    return outcome;
}

} // namespace quilltide

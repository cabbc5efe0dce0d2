/*
 * Finds template slots in a text and checks that those of the input turn up again in the result.
 * One pattern proposes candidates; find() then drops those glued to a preceding word or sign, and
 * slotOf() drops HTML tags and short labels and settles the spelling. check() runs find() on both
 * sides, so the two lists follow the same rules and can be compared as plain strings.
 */
#include "refine/keepchecks/placeholderrule.h"

#include "refine/keepchecks/prompttext.h"
#include "refine/keepchecks/textset.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace quilltide {

namespace {

// Angle brackets around these are markup, not slots.
bool isHtmlTag(const QString &name) {
    // Compared in lower case and as a whole name, so "<DIV>" is markup, while "<page title>"
    // remains a slot although "title" is listed.
    static const TextSet tags{
        QStringLiteral("a"),        QStringLiteral("b"),          QStringLiteral("i"),
        QStringLiteral("u"),        QStringLiteral("p"),          QStringLiteral("s"),
        QStringLiteral("br"),       QStringLiteral("hr"),         QStringLiteral("em"),
        QStringLiteral("div"),      QStringLiteral("span"),       QStringLiteral("strong"),
        QStringLiteral("code"),     QStringLiteral("pre"),        QStringLiteral("ul"),
        QStringLiteral("ol"),       QStringLiteral("li"),         QStringLiteral("h1"),
        QStringLiteral("h2"),       QStringLiteral("h3"),         QStringLiteral("h4"),
        QStringLiteral("h5"),       QStringLiteral("h6"),         QStringLiteral("table"),
        QStringLiteral("tr"),       QStringLiteral("td"),         QStringLiteral("th"),
        QStringLiteral("img"),      QStringLiteral("html"),       QStringLiteral("head"),
        QStringLiteral("body"),     QStringLiteral("title"),      QStringLiteral("script"),
        QStringLiteral("style"),    QStringLiteral("section"),    QStringLiteral("header"),
        QStringLiteral("footer"),   QStringLiteral("nav"),        QStringLiteral("main"),
        QStringLiteral("form"),     QStringLiteral("input"),      QStringLiteral("button"),
        QStringLiteral("label"),    QStringLiteral("select"),     QStringLiteral("option"),
        QStringLiteral("textarea"), QStringLiteral("blockquote"), QStringLiteral("sup"),
        QStringLiteral("sub"),      QStringLiteral("small"),      QStringLiteral("meta"),
        QStringLiteral("link"),     QStringLiteral("svg"),        QStringLiteral("path"),
    };
    return tags.contains(name.toLower());
}

// slotOf() and find() tell the kinds apart by group number, so a new branch must not shift the
// existing ones. The lookaheads cut off near misses: "{name}" must not be followed by another
// brace, "[NAME]" not by the "(" of a Markdown link, and "%1" not by a letter or digit, so "%10"
// gives no slot.
const QRegularExpression &slotPattern() {
    // One alternation, so the text is scanned once: each branch captures into its own group.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(\{\{\s*([^{}\n]{1,60}?)\s*\}\})"                      // 1 {{name}}
            R"(|\$\{([\p{L}_][\p{L}\p{N}_.]{0,40})\})"               // 2 ${NAME}
            R"(|\$([A-Z][A-Z0-9_]+)\b)"                              // 3 $NAME
            R"(|\{([\p{L}_][\p{L}\p{N}_.-]{0,40})\}(?!\}))"          // 4 {name}
            R"(|<([A-Za-z][A-Za-z0-9_-]*(?: [A-Za-z0-9_-]+){0,5})>)" // 5 <name>
            R"(|\[([A-Z][A-Z0-9_]+(?: [A-Z0-9_]+){0,5})\](?!\())"    // 6 [NAME]
            R"(|(%(?:\([A-Za-z_]\w*\))?[-+0#]?\d*(?:\.\d+)?[sdfixXegc]|%[1-9])(?![\p{L}\p{N}]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Returns the spelling that is compared, or an empty string when the match is no slot after all.
// The brackets stay part of it, so "{tone}" and "{{tone}}" are different slots.
QString slotOf(const QRegularExpressionMatch &match) {
    if (match.hasCaptured(1))
        return QStringLiteral("{{") + match.captured(1).trimmed() + QStringLiteral("}}");
    if (match.hasCaptured(5)) {
        const QString name = match.captured(5);
        return isHtmlTag(name) ? QString() : match.captured(0);
    }
    if (match.hasCaptured(6)) {
        // "[A]" and "[OK]" read as labels, not slots: at least two letters and one more sign.
        return match.captured(6).size() < 3 ? QString() : match.captured(0);
    }
    return match.captured(0);
}

} // namespace

QStringList PlaceholderRule::find(const QString &text) {
    QStringList found;
    TextSet seen;
    auto matches = slotPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // What the pattern leaves out so that it can skip ahead fast: "$NAME", "{name}" and
        // "%s" inside a word are not slots.
        const qsizetype start = match.capturedStart();
        // Applies to "$NAME", "{name}" and the percent forms; the other kinds may directly follow
        // a word.
        if (start > 0 && !match.hasCaptured(1) && !match.hasCaptured(2) && !match.hasCaptured(5) &&
            !match.hasCaptured(6)) {
            const QChar before = text.at(start - 1);
            // A doubled or escaped sign is literal text: "$$NAME", "\$NAME" and "%%s" are left
            // out. The brace test stops "{{name}", with one closing brace missing, from being read
            // as "{name}".
            if (before.isLetterOrNumber() || before == u'_' || before == u'$' || before == u'\\' ||
                before == u'%' || (before == u'{' && match.hasCaptured(4)))
                continue;
        }
        const QString slot = slotOf(match);
        // The set answers whether a slot was met before, the list keeps the order; a repeated slot
        // is therefore checked and reported once.
        if (slot.isEmpty() || seen.contains(slot))
            continue;
        seen.insert(slot);
        found.append(slot);
    }
    return found;
}

RuleOutcome PlaceholderRule::check(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    const QStringList wanted = find(input.prose());
    // Without slots in the input there is nothing to keep, and the result is not scanned.
    if (wanted.isEmpty())
        return outcome;
    // Slots are sought in the result's whole text(), while the input's come from its prose().
    // Slots that appear only in the result are ignored.
    const QStringList present = find(result.text());
    const TextSet found(present.cbegin(), present.cend());
    for (const QString &slot : wanted) {
        if (found.contains(slot))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::placeholder, slot});
    }
    return outcome;
}

} // namespace quilltide

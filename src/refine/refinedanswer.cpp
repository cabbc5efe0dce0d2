/*
 * Cuts a model's reply at its markers and falls back step by step when they are missing: the whole
 * reply serves as the prompt, and the prompt's first line as the title. parse() does the cutting
 * and calls deriveTitle() only when no title text was found.
 */
#include "refine/refinedanswer.h"

namespace quilltide {

namespace {

const QString kTitleMarker = QStringLiteral("---TITLE---");
const QString kPromptMarker = QStringLiteral("---PROMPT---");
constexpr qsizetype kTitleLimit = 50;
constexpr qsizetype kTitleCut = 47;

} // namespace

RefinedAnswer RefinedAnswer::parse(const QString &answer) {
    RefinedAnswer parsed;
    const qsizetype prompt = answer.indexOf(kPromptMarker, 0, Qt::CaseInsensitive);
    if (prompt >= 0) {
        parsed.prompt = answer.mid(prompt + kPromptMarker.size()).trimmed();
        const qsizetype title = answer.indexOf(kTitleMarker, 0, Qt::CaseInsensitive);
        if (title >= 0) {
            // The title ends at the first prompt marker after it.
            const qsizetype titleEnd =
                answer.indexOf(kPromptMarker, title + kTitleMarker.size(), Qt::CaseInsensitive);
            if (titleEnd >= 0)
                parsed.title =
                    answer.mid(title + kTitleMarker.size(), titleEnd - title - kTitleMarker.size())
                        .trimmed();
        }
    }
    // Also reached when nothing follows the prompt marker. A reply of just "---PROMPT---" becomes
    // its own prompt here, and the check below then finds nothing left of it and refuses it.
    if (parsed.prompt.isEmpty())
        parsed.prompt = answer.trimmed();
    // Blanks and markers alone are no answer: an empty prompt, which callers refuse.
    QString rest = parsed.prompt;
    rest.remove(kTitleMarker, Qt::CaseInsensitive);
    rest.remove(kPromptMarker, Qt::CaseInsensitive);
    if (rest.trimmed().isEmpty())
        return RefinedAnswer{};
    // Covers a missing title marker, one with no prompt marker after it, and blank text between
    // the two.
    if (parsed.title.isEmpty())
        parsed.title = deriveTitle(parsed.prompt);
    return parsed;
}

QString RefinedAnswer::deriveTitle(const QString &prompt) {
    const qsizetype lineEnd = prompt.indexOf(QLatin1Char('\n'));
    const QString firstLine = lineEnd < 0 ? prompt : prompt.left(lineEnd);
    qsizetype start = 0;
    // "## - Write a poem" loses its first five characters and gives "Write a poem".
    while (start < firstLine.size()) {
        const QChar c = firstLine.at(start);
        if (c != QLatin1Char('#') && c != QLatin1Char('*') && c != QLatin1Char('-') && !c.isSpace())
            break;
        ++start;
    }
    const QString title = firstLine.mid(start).trimmed();
    // The dots count towards the limit: 50 characters stay whole, 51 become 47 plus three dots,
    // again 50.
    return title.size() <= kTitleLimit ? title : title.left(kTitleCut) + QStringLiteral("...");
}

} // namespace quilltide

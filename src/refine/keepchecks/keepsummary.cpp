/*
 * Words a KeepReport for display and for a retry, and maps its dropped items back to positions in
 * the input. The counted kinds share one path, walking kCounted and fetching each kind's items
 * with droppedOf, so the lines follow that table and not the report's order. Language and answer
 * items are handled apart because their text describes a problem instead of quoting something to
 * keep. locate() depends on how the rules wrote each item's text and undoes that per kind before
 * searching.
 */
#include "refine/keepchecks/keepsummary.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace quilltide {

namespace {

// Kinds in the order the line names them; language and answer are worded on their own.
constexpr KeepKind kCounted[] = {KeepKind::placeholder, KeepKind::codeBlock, KeepKind::inlineCode,
                                 KeepKind::url,         KeepKind::path,      KeepKind::number,
                                 KeepKind::quote};

// Gives "1 link" or "2 links". Language and answer have no noun here, so callers pass only kinds
// from kCounted.
QString counted(KeepKind kind, int count) {
    const bool one = count == 1;
    QString noun;
    switch (kind) {
    case KeepKind::placeholder:
        noun = one ? QStringLiteral("placeholder") : QStringLiteral("placeholders");
        break;
    case KeepKind::codeBlock:
        noun = one ? QStringLiteral("code block") : QStringLiteral("code blocks");
        break;
    case KeepKind::inlineCode:
        noun = one ? QStringLiteral("inline code span") : QStringLiteral("inline code spans");
        break;
    case KeepKind::url:
        noun = one ? QStringLiteral("link") : QStringLiteral("links");
        break;
    case KeepKind::path:
        noun = one ? QStringLiteral("path") : QStringLiteral("paths");
        break;
    case KeepKind::number:
        noun = one ? QStringLiteral("number") : QStringLiteral("numbers");
        break;
    case KeepKind::quote:
        noun = one ? QStringLiteral("quoted string") : QStringLiteral("quoted strings");
        break;
    case KeepKind::language:
    case KeepKind::answer:
        break;
    }
    return QStringLiteral("%1 %2").arg(count).arg(noun);
}

// Names the first three and counts the rest: five items give "a, b, c and 2 more".
QString listed(const QList<KeepItem> &items) {
    constexpr int kShown = 3;
    QStringList texts;
    for (qsizetype n = 0; n < items.size() && n < kShown; ++n)
        texts.append(items.at(n).text);
    QString text = texts.join(QStringLiteral(", "));
    if (items.size() > kShown)
        text += QStringLiteral(" and %1 more").arg(items.size() - kShown);
    return text;
}

void addAll(const QString &input, const QString &needle, QList<KeepSummary::Range> &ranges) {
    // indexOf() finds an empty string at every position, which would fill the list with empty
    // ranges.
    if (needle.isEmpty())
        return;
    // Moves on by one character, not by the needle's length, so overlapping hits are found too:
    // "aa" in "aaa" gives ranges at 0 and 1.
    for (qsizetype at = input.indexOf(needle); at >= 0; at = input.indexOf(needle, at + 1))
        ranges.append({at, needle.size()});
}

} // namespace

QString KeepSummary::keptLine(const KeepReport &report) {
    QStringList parts;
    for (const KeepKind kind : kCounted)
        if (report.keptOf(kind) > 0)
            parts.append(counted(kind, report.keptOf(kind)));
    // Reached when no counted kind has a kept item; the language count then decides between the
    // two wordings.
    if (parts.isEmpty())
        return report.keptOf(KeepKind::language) > 0 ? QStringLiteral("✓ same language, nothing "
                                                                      "else to keep")
                                                     : QStringLiteral("✓ nothing to keep");
    return QStringLiteral("✓ kept ") + parts.join(QStringLiteral(", "));
}

QString KeepSummary::droppedLine(const KeepReport &report) {
    QStringList parts;
    for (const KeepKind kind : kCounted) {
        const QList<KeepItem> items = report.droppedOf(kind);
        if (!items.isEmpty())
            parts.append(QStringLiteral("%1 dropped: %2")
                             .arg(counted(kind, static_cast<int>(items.size())), listed(items)));
    }
    for (const KeepItem &item : report.droppedOf(KeepKind::language))
        parts.append(QStringLiteral("language changed: ") + item.text);
    for (const KeepItem &item : report.droppedOf(KeepKind::answer))
        parts.append(QStringLiteral("reads like an answer: \"%1\"").arg(item.text));
    if (parts.isEmpty())
        return QString();
    QString line = parts.join(QStringLiteral(" · "));
    // Parts are worded in lower case because any of them may come first or later. A line that
    // starts with a count is unchanged by this. Index 0 exists because an empty parts list has
    // returned already.
    line[0] = line.at(0).toUpper();
    return line;
}

QString KeepSummary::line(const KeepReport &report) {
    return report.hasDropped() ? droppedLine(report) : keptLine(report);
}

QString KeepSummary::retryInstruction(const KeepReport &report) {
    QStringList lines;
    QStringList items;
    for (const KeepKind kind : kCounted)
        for (const KeepItem &item : report.droppedOf(kind))
            items.append(QStringLiteral("- ") + item.text);
    // The heading is added only with items below it, and each item becomes a line of its own.
    if (!items.isEmpty())
        lines << QStringLiteral("Keep each of these items from the user's text in the rewritten "
                                "prompt, exactly as written (same spelling, code unchanged):")
              << items;
    for (const KeepItem &item : report.droppedOf(KeepKind::language)) {
        // Takes what stands before the arrow: "English → German" gives "English". A text without
        // an arrow is used whole.
        const QString from = item.text.section(QStringLiteral(" → "), 0, 0);
        lines << QStringLiteral("Write the rewritten prompt in %1, the language of the user's "
                                "text.")
                     .arg(from);
    }
    if (!report.droppedOf(KeepKind::answer).isEmpty())
        lines << QStringLiteral("Rewrite the user's text as a prompt. Do not answer it or carry "
                                "it out.");
    // Empty when the report has no dropped items.
    return lines.join(u'\n');
}

QList<KeepSummary::Range> KeepSummary::locate(const QString &input, const KeepReport &report) {
    QList<Range> ranges;
    for (const KeepItem &item : report.dropped) {
        switch (item.kind) {
        case KeepKind::placeholder:
            // Cuts two characters from each end: "{{tone}}" has 8, so mid(2, 4) gives "tone". The
            // name is escaped for the pattern, so any regex characters in it match literally.
            if (item.text.startsWith(QStringLiteral("{{"))) {
                // Compared as "{{tone}}"; the input may write "{{ tone }}".
                const QString name = item.text.mid(2, item.text.size() - 4);
                const QRegularExpression spelled(
                    QStringLiteral("\\{\\{\\s*%1\\s*\\}\\}").arg(QRegularExpression::escape(name)));
                auto matches = spelled.globalMatch(input);
                while (matches.hasNext()) {
                    const auto match = matches.next();
                    ranges.append({match.capturedStart(), match.capturedLength()});
                }
            } else {
                addAll(input, item.text, ranges);
            }
            break;
        case KeepKind::quote:
            // Drops the first and last character, the quote marks, so the words are found
            // whichever marks the input uses. The range covers the words without the marks.
            addAll(input, item.text.mid(1, item.text.size() - 2), ranges);
            break;
        case KeepKind::codeBlock:
            // CodeRule names a block by its first line, cut to 57 characters plus dots when long.
            // The dots aren't in the input, so they are removed before the search, and the range
            // covers only that part of the block.
            if (!item.text.endsWith(QStringLiteral("...")))
                addAll(input, item.text, ranges);
            else
                addAll(input, item.text.chopped(3), ranges);
            break;
        case KeepKind::inlineCode:
        case KeepKind::url:
        case KeepKind::path:
        case KeepKind::number:
            // Inline code still carries the backticks CodeRule put around it, so only a span
            // written with single backticks directly around the code is found.
            addAll(input, item.text, ranges);
            break;
        case KeepKind::language:
        case KeepKind::answer:
            break;
        }
    }
    // Items come grouped by kind, so their ranges must be sorted into text order. Overlapping
    // ranges, such as a number inside a path, are not merged.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range &a, const Range &b) { return a.start < b.start; });
    return ranges;
}

} // namespace quilltide

/*
 * Splits a prompt into code and prose while keeping offsets comparable. The constructor starts
 * with two equal copies; findBlocks() walks the lines, records fenced blocks and blanks them in
 * the prose copy, and only then does findInlineCode() search that copy for backtick pairs. Code is
 * cut from the untouched copy, and blanking replaces characters one for one, so a span fits both
 * strings.
 */
#include "refine/keepchecks/prompttext.h"

#include <algorithm>
#include <optional>

namespace quilltide {

namespace {

struct Fence {
    QChar mark;
    qsizetype size = 0;
};

// A line that opens or closes a fence: any indentation, then three or more backticks or tildes.
std::optional<Fence> fenceOf(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() < 3)
        return std::nullopt;
    const QChar mark = trimmed.front();
    if (mark != u'`' && mark != u'~')
        return std::nullopt;
    qsizetype size = 0;
    while (size < trimmed.size() && trimmed.at(size) == mark)
        ++size;
    // A run of one or two marks at the start of a line is ordinary text or inline code.
    if (size < 3)
        return std::nullopt;
    return Fence{mark, size};
}

// Counts characters, not columns: a tab is one, like a space, so the result can go straight to
// mid().
qsizetype indentOf(QStringView line) {
    qsizetype n = 0;
    while (n < line.size() && (line.at(n) == u' ' || line.at(n) == u'\t'))
        ++n;
    return n;
}

} // namespace

PromptText::PromptText(const QString &text)
    : m_text(text)
    , m_prose(text) {
    findBlocks();
    findInlineCode();
}

void PromptText::blank(qsizetype start, qsizetype length) {
    // data() detaches m_prose from the buffer it shares with m_text, which keeps its characters.
    // Newlines survive, so the prose has the same lines.
    QChar *data = m_prose.data();
    for (qsizetype n = start; n < start + length; ++n)
        if (data[n] != u'\n')
            data[n] = u' ';
}

QString PromptText::normalizedBlock(QStringView lines) {
    QList<QStringView> rows = lines.split(u'\n');
    for (QStringView &row : rows) {
        if (row.endsWith(u'\r'))
            row.chop(1);
        while (!row.isEmpty() && row.back().isSpace())
            row.chop(1);
    }
    while (!rows.isEmpty() && rows.front().isEmpty())
        rows.removeFirst();
    while (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    // -1 means no filled row was seen yet. Empty rows do not count: indents of 4, none and 6 give
    // 4, so the last row keeps 2.
    qsizetype indent = -1;
    for (const QStringView row : std::as_const(rows))
        if (!row.isEmpty())
            indent = indent < 0 ? indentOf(row) : std::min(indent, indentOf(row));
    QString out;
    out.reserve(lines.size());
    for (qsizetype n = 0; n < rows.size(); ++n) {
        if (n > 0)
            out += u'\n';
        if (!rows.at(n).isEmpty())
            out += rows.at(n).mid(std::max<qsizetype>(indent, 0));
    }
    return out;
}

void PromptText::findBlocks() {
    const QStringView all(m_text);
    qsizetype lineStart = 0;
    std::optional<Fence> open;
    qsizetype blockStart = 0;
    qsizetype contentStart = 0;
    while (lineStart <= all.size()) {
        qsizetype lineEnd = all.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = all.size();
        const QStringView line = all.mid(lineStart, lineEnd - lineStart);
        const std::optional<Fence> fence = fenceOf(line);
        // Inside a block only a bare fence of the same mark and at least the opening length closes
        // it, so a tilde line or three backticks with a language name stay content.
        if (!open && fence) {
            open = fence;
            blockStart = lineStart;
            // An opening fence on the last line has no newline after it; the limit then gives an
            // empty content.
            contentStart = std::min(lineEnd + 1, all.size());
        } else if (open && fence && fence->mark == open->mark && fence->size >= open->size &&
                   line.trimmed().size() == fence->size) {
            const QStringView content = all.mid(contentStart, lineStart - contentStart);
            m_blocks.append({blockStart, lineEnd - blockStart, normalizedBlock(content)});
            open.reset();
        }
        lineStart = lineEnd + 1;
    }
    // An unclosed fence runs to the end, as Markdown reads it.
    if (open)
        m_blocks.append({blockStart, all.size() - blockStart,
                         normalizedBlock(all.mid(contentStart, all.size() - contentStart))});
    for (const Span &block : std::as_const(m_blocks))
        blank(block.start, block.length);
}

void PromptText::findInlineCode() {
    // Read from the prose, so backticks inside blocks are not seen again.
    const QStringView prose(m_prose);
    qsizetype from = 0;
    while (true) {
        const qsizetype open = prose.indexOf(u'`', from);
        if (open < 0)
            break;
        qsizetype close = open + 1;
        while (close < prose.size() && prose.at(close) != u'`' && prose.at(close) != u'\n')
            ++close;
        if (close >= prose.size() || prose.at(close) != u'`') {
            // The backtick has no partner on its line, so the search goes on from the line's end.
            from = close;
            continue;
        }
        if (close > open + 1) {
            const QString code = m_text.mid(open + 1, close - open - 1);
            if (!code.trimmed().isEmpty())
                m_inline.append({open, close - open + 1, code});
        }
        from = close + 1;
    }
    // Blanking waits for the end of the scan, since data() may detach m_prose from the buffer the
    // view reads.
    for (const Span &span : std::as_const(m_inline))
        blank(span.start, span.length);
}

} // namespace quilltide

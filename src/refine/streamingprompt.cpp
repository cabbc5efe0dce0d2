#include "refine/streamingprompt.h"

namespace quilltide {

namespace {

const QString kTitleMarker = QStringLiteral("---TITLE---");
const QString kPromptMarker = QStringLiteral("---PROMPT---");

qsizetype skipSpace(const QString &text, qsizetype from, qsizetype end) {
    while (from < end && text.at(from).isSpace())
        ++from;
    return from;
}

// True while the text from `from` is a marker, or could still become one, or opens with the
// title marker: nothing of it is the prompt yet.
bool opensWithMarker(const QString &text, qsizetype from, qsizetype end) {
    const QStringView rest = QStringView(text).mid(from, end - from);
    if (rest.startsWith(kTitleMarker, Qt::CaseInsensitive))
        return true;
    for (const QString &marker : {kTitleMarker, kPromptMarker})
        if (QStringView(marker).startsWith(rest, Qt::CaseInsensitive))
            return true;
    return false;
}

qsizetype trimEnd(const QString &text, qsizetype from, qsizetype end) {
    while (end > from && text.at(end - 1).isSpace())
        --end;
    return end;
}

} // namespace

StreamingPrompt::Change StreamingPrompt::update(const QString &textSoFar) {
    const qsizetype size = textSoFar.size();
    if (m_promptStart < 0) {
        // A marker may straddle the previous end: look back one marker length.
        const qsizetype from = std::max<qsizetype>(0, m_scanned - kPromptMarker.size() + 1);
        const qsizetype found = textSoFar.indexOf(kPromptMarker, from, Qt::CaseInsensitive);
        m_scanned = size;
        if (found >= 0)
            m_promptStart = found + kPromptMarker.size();
    }
    // Nothing but white space after the marker yet: the whole answer is the prompt.
    if (m_promptStart >= 0) {
        const qsizetype start = skipSpace(textSoFar, m_promptStart, size);
        if (start < size)
            return show(textSoFar, start, size);
    }
    // The title comes first in a well-formed answer: until the prompt begins, the marker and
    // the title are held back so the view only shows that it is streaming.
    const qsizetype lead = skipSpace(textSoFar, 0, size);
    const qsizetype end = trimEnd(textSoFar, lead, size);
    if (lead < end && opensWithMarker(textSoFar, lead, end))
        return show(textSoFar, lead, lead);
    return show(textSoFar, lead, size);
}

StreamingPrompt::Change StreamingPrompt::show(const QString &text, qsizetype from, qsizetype end) {
    const qsizetype to = trimEnd(text, from, end);
    Change change;
    if (from == m_shownFrom && to >= m_shownTo) {
        change.text = text.mid(m_shownTo, to - m_shownTo);
        m_shown += change.text;
    } else {
        change.replace = true;
        change.text = text.mid(from, to - from);
        m_shown = change.text;
    }
    m_shownFrom = from;
    m_shownTo = to;
    return change;
}

} // namespace quilltide

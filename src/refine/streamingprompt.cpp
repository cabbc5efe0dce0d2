#include "refine/streamingprompt.h"

namespace quilltide {

namespace {

const QString kPromptMarker = QStringLiteral("---PROMPT---");

qsizetype skipSpace(const QString &text, qsizetype from, qsizetype end) {
    while (from < end && text.at(from).isSpace())
        ++from;
    return from;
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
    return show(textSoFar, skipSpace(textSoFar, 0, size), size);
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

#pragma once

#include <QString>

namespace quilltide {

// What the result pane shows while an answer streams: the prompt part of the text so far,
// as RefinedAnswer::parse would give it, worked out incrementally so a long answer costs time
// linear in its length. While the text opens with the title marker (or a beginning of either
// marker) and no prompt text has arrived, it shows nothing, so no marker ever reaches the
// view. Each update says whether the view appends to or replaces its text.
class StreamingPrompt final {
public:
    struct Change {
        bool replace = false; // else append `text`
        QString text;
    };

    // `textSoFar` must extend the text of the previous call.
    Change update(const QString &textSoFar);
    // The whole text the view holds after the changes so far.
    const QString &shown() const { return m_shown; }

private:
    Change show(const QString &text, qsizetype from, qsizetype end);

    qsizetype m_scanned = 0;      // the marker was searched for up to here
    qsizetype m_promptStart = -1; // first character after the marker, once found
    qsizetype m_shownFrom = -1;   // where the shown text starts in the answer
    qsizetype m_shownTo = 0;      // where it ends (trailing white space is held back)
    QString m_shown;
};

} // namespace quilltide

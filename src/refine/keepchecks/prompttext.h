#pragma once

#include <QList>
#include <QString>

namespace quilltide {

// A prompt split for the keep-checks: its fenced code blocks, its inline code, and the prose
// around them with every code character blanked (so the other rules do not look into code,
// and positions still match the original).
class PromptText final {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        // Block: the lines between the fences, common indentation and trailing blanks removed.
        // Inline: the text between the backticks.
        QString code;
    };

    explicit PromptText(const QString &text);

    const QString &text() const { return m_text; }
    const QString &prose() const { return m_prose; }
    const QList<Span> &blocks() const { return m_blocks; }
    const QList<Span> &inlineCode() const { return m_inline; }

    // A block's lines with their shared indentation and trailing white space removed, so a
    // block moved into a list item or re-indented still compares equal.
    static QString normalizedBlock(QStringView lines);

private:
    void findBlocks();
    void findInlineCode();
    void blank(qsizetype start, qsizetype length);

    QString m_text;
    QString m_prose;
    QList<Span> m_blocks;
    QList<Span> m_inline;
};

} // namespace quilltide

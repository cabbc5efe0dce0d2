#pragma once

#include "ui/theme/themepalette.h"

#include <QFrame>

class QPlainTextEdit;
class QToolButton;

namespace quilltide {

// The left pane, "Input Prompt": the rough prompt's editor with Paste, Copy and Clear.
class InputPane final : public QFrame {
    Q_OBJECT
public:
    static QString placeholder();

    explicit InputPane(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    // Copy and Clear follow whether there is text; the copy button shows the check mark.
    void setHasText(bool hasText);
    void setCopied(bool copied);

    QPlainTextEdit *editor() const { return m_editor; }
    QToolButton *pasteButton() const { return m_paste; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *clearButton() const { return m_clear; }

private:
    void updateIcons();

    QPlainTextEdit *m_editor;
    QToolButton *m_paste;
    QToolButton *m_copy;
    QToolButton *m_clear;
    bool m_copied = false;
    ThemePalette m_palette;
};

} // namespace quilltide

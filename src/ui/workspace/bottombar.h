#pragma once

#include "ui/theme/themepalette.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quilltide {

// The row at the foot of the workspace, right-aligned: the send target picker, "Send to App",
// the copy button, and under them the message of the last send.
class BottomBar final : public QWidget {
    Q_OBJECT
public:
    explicit BottomBar(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setResultAvailable(bool available);
    void setCopied(bool copied);
    // "" hides the status line.
    void setStatus(const QString &message);

    QString targetId() const;
    QComboBox *targetPicker() const { return m_target; }
    QPushButton *sendButton() const { return m_send; }
    QToolButton *copyButton() const { return m_copy; }
    QString status() const;

Q_SIGNALS:
    void sendRequested(const QString &targetId);
    void copyRequested();

private:
    void updateIcons();

    QComboBox *m_target;
    QPushButton *m_send;
    QToolButton *m_copy;
    QWidget *m_status;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    bool m_copied = false;
    ThemePalette m_palette;
};

} // namespace quilltide

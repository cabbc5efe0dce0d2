#pragma once

#include "desktop/sendtarget.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quilltide {

// The row at the foot of the workspace, right-aligned: the send target picker, "Send to App",
// the copy button, and under them the message of the last send. The message's line keeps its
// height while empty, so showing a message never moves the panes above.
class BottomBar final : public QWidget {
    Q_OBJECT
public:
    explicit BottomBar(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    // A narrow column shows "Send to App" as its symbol only, the label as its tooltip.
    void setWidthClass(WidthClass widthClass);
    void setResultAvailable(bool available);
    void setCopied(bool copied);
    // "" hides the status line; a failure shows a cross in the destructive colour.
    void setStatus(const QString &message, bool succeeded = true);
    // The "Back to" entry heads the picker and is selected while set; without it the picker
    // falls back to the default target if that entry was selected.
    void setOriginTarget(const std::optional<SendTarget> &target);

    QString targetId() const;
    QComboBox *targetPicker() const { return m_target; }
    QPushButton *sendButton() const { return m_send; }
    QToolButton *copyButton() const { return m_copy; }
    QString status() const;
    QWidget *statusStrip() const { return m_status; }
    QLabel *statusIcon() const { return m_statusIcon; }
    QLabel *statusText() const { return m_statusText; }
    bool statusSucceeded() const { return m_succeeded; }

Q_SIGNALS:
    void sendRequested(const QString &targetId);
    void copyRequested();

private:
    void updateIcons();
    void updateStatusIcon();

    QComboBox *m_target;
    QPushButton *m_send;
    QToolButton *m_copy;
    QWidget *m_status;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    bool m_copied = false;
    bool m_succeeded = true;
    std::optional<SendTarget> m_origin;
    ThemePalette m_palette;
};

} // namespace quilltide

#pragma once

#include "desktop/capturechecks.h"
#include "desktop/hotkeycapture.h"
#include "host/desktopsession.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quilltide {

// "How capture works on this desktop": each link of the capture loop with ✓ or ✗ and its
// fix, the key binding to make for this desktop (GNOME's written for the user once confirmed,
// sway's and Hyprland's lines to copy), and "Try it", which runs one capture now.
class CaptureGuideBox final : public QFrame {
    Q_OBJECT
public:
    struct Situation {
        QString platform = QStringLiteral("linux");
        DesktopSession session;
        ShortcutRoute hotkeyRoute = ShortcutRoute::KeyGrab;
        PortalPaste portalPaste;
        QString accelerator;
        QString command = QStringLiteral("quilltide capture");
    };
    // What the box may ask of the application; an empty one hides its button.
    struct Actions {
        std::function<QCoro::Task<HotkeyCapture::Outcome>()> tryCapture;
        std::function<QCoro::Task<>(QString accelerator, QString command)> addGnomeBinding;
        std::function<void(const QString &)> copyText;
    };

    explicit CaptureGuideBox(QWidget *parent = nullptr);

    void setActions(Actions actions);
    void setSituation(const Situation &situation);
    const QList<CaptureCheck> &checks() const { return m_checks; }

    QPushButton *tryButton() const { return m_try; }
    QLabel *tryResult() const { return m_tryResult; }
    QPushButton *addGnomeButton() const { return m_addGnome; }
    QPushButton *confirmGnomeButton() const { return m_confirmGnome; }
    QLabel *gnomeResult() const { return m_gnomeResult; }
    QPlainTextEdit *bindingLine() const { return m_line; }
    QPushButton *copyButton() const { return m_copy; }
    QLabel *bindingSteps() const { return m_steps; }

private:
    void rebuildChecks();
    void updateBinding();
    void runTry();
    void addGnome();

    Situation m_situation;
    Actions m_actions;
    QList<CaptureCheck> m_checks;
    QVBoxLayout *m_checkRows;
    QLabel *m_steps;
    QPlainTextEdit *m_line;
    QPushButton *m_copy;
    QPushButton *m_addGnome;
    QWidget *m_gnomeConfirm;
    QLabel *m_gnomeQuestion;
    QPushButton *m_confirmGnome;
    QLabel *m_gnomeResult;
    QPushButton *m_try;
    QLabel *m_tryResult;
};

} // namespace quilltide

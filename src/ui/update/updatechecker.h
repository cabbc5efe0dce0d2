#pragma once

#include "ui/update/updatedialog.h"
#include "ui/update/updateoperations.h"

#include <QObject>
#include <QPointer>

namespace quilltide {

class HostCommands;
class HostServices;
class UpdateMessageBox;

// The Settings menu's "Check for Updates": runs the check, then opens the update dialog or
// answers with a message box. Owns the one update dialog, so its state lasts as long as the
// menu's owner.
class UpdateChecker final : public QObject {
    Q_OBJECT
public:
    UpdateChecker(HostServices &services, HostCommands &commands, QWidget *window);

    void checkForUpdates();

    UpdateDialog *dialog() const { return m_dialog; }
    UpdateOperations &operations() { return m_operations; }
    // The message box on screen, if any (also "Checking for updates…" while the check runs).
    UpdateMessageBox *messageBox() const { return m_messageBox; }

Q_SIGNALS:
    // The check has answered (dialog or message box shown).
    void checked();

private:
    static QCoro::Task<> run(QPointer<UpdateChecker> checker, UpdateOperations *operations,
                             quint64 attempt);
    void cancelCheck();
    void closeMessageBox();
    void showResult(const UpdateCheckResult &result);
    void showFailure(const QString &reason);
    void openDownloadPage();

    HostServices &m_services;
    UpdateOperations m_operations;
    QPointer<QWidget> m_window;
    UpdateDialog *m_dialog;
    QPointer<UpdateMessageBox> m_messageBox;
    bool m_checking = false;
    // Each check is an attempt; a cancelled one's late answer is dropped.
    quint64 m_attempt = 0;
};

} // namespace quilltide

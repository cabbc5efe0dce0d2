/*
 * Runs one update check at a time as a coroutine and turns its outcome into the update dialog or a
 * message box. checkForUpdates() opens a waiting box and starts run(), which ends in showResult()
 * or showFailure() and then emits checked(). m_checking refuses a second check meanwhile, and
 * m_attempt separates the current answer from a cancelled one, which is dropped without a signal.
 */
#include "ui/update/updatechecker.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "ui/update/updatemessagebox.h"

namespace quilltide {

// The dialog works on this object's m_operations, so checks and installs go through the same
// instance.
UpdateChecker::UpdateChecker(HostServices &services, HostCommands &commands, QWidget *window)
    : QObject(window)
    , m_services(services)
    , m_operations(services, commands)
    , m_window(window)
    , m_dialog(new UpdateDialog(m_operations, &services.urlOpener(), window)) {}

void UpdateChecker::checkForUpdates() {
    if (m_checking)
        return;
    m_checking = true;
    // On screen at once: a check of a slow server may take its time.
    closeMessageBox();
    m_messageBox = new UpdateMessageBox(QStringLiteral("Checking for Updates"),
                                        QStringLiteral("Checking for updates…"),
                                        UpdateMessageBox::Buttons::Cancel, m_window);
    connect(m_messageBox, &UpdateMessageBox::cancelRequested, this, &UpdateChecker::cancelCheck);
    m_messageBox->open();
    // run() is static and gets a guarded pointer, because the checker may be destroyed while the
    // check is waiting.
    run(QPointer<UpdateChecker>(this), &m_operations, ++m_attempt);
}

void UpdateChecker::cancelCheck() {
    if (!m_checking)
        return;
    m_checking = false;
    // Raised before cancel(), so an answer arriving from within that call is already out of date:
    // attempt 3 then finds 4 and returns.
    ++m_attempt;
    m_operations.cancel();
}

void UpdateChecker::closeMessageBox() {
    if (m_messageBox) {
        // Closed for the answer, not cancelled by the user.
        disconnect(m_messageBox, &UpdateMessageBox::cancelRequested, this,
                   &UpdateChecker::cancelCheck);
        m_messageBox->close();
        m_messageBox = nullptr;
    }
}

QCoro::Task<> UpdateChecker::run(QPointer<UpdateChecker> checker, UpdateOperations *operations,
                                 quint64 attempt) {
    std::optional<UpdateCheckResult> result;
    QString failure;
    try {
        result = co_await operations->check();
    } catch (const Error &error) {
        failure = error.message();
    }
    // The null test must come first, as the checker may be gone by now. A stale attempt must not
    // touch m_checking or the box, which may belong to a newer check.
    if (!checker || checker->m_attempt != attempt)
        co_return;
    checker->m_checking = false;
    checker->closeMessageBox();
    if (result) {
        checker->showResult(*result);
    } else {
        qCWarning(lcUpdater).noquote() << "Update check failed:" << failure;
        checker->showFailure(failure);
    }
    Q_EMIT checker->checked();
}

void UpdateChecker::showResult(const UpdateCheckResult &result) {
    // An update without a version number is answered as no update.
    if (result.available && !result.version.isEmpty()) {
        m_dialog->setUpdate(result);
        m_dialog->present();
        return;
    }
    m_messageBox = new UpdateMessageBox(
        QStringLiteral("No Updates Available"),
        QStringLiteral("You're running the latest version (%1).").arg(result.currentVersion),
        UpdateMessageBox::Buttons::Ok, m_window);
    m_messageBox->open();
}

void UpdateChecker::showFailure(const QString &reason) {
    // The cause in one line: what failed says what the user can do about it.
    m_messageBox = new UpdateMessageBox(
        QStringLiteral("Update Check Failed"),
        reason.isEmpty() ? QStringLiteral("Unable to check for updates at this time. Please try "
                                          "again later or check your internet connection.")
                         : QStringLiteral("Unable to check for updates: %1").arg(reason),
        UpdateMessageBox::Buttons::DownloadAndOk, m_window);
    connect(m_messageBox, &UpdateMessageBox::downloadRequested, this,
            &UpdateChecker::openDownloadPage);
    m_messageBox->open();
}

void UpdateChecker::openDownloadPage() {
    // The opener is a parameter rather than a capture: parameters live in the coroutine frame,
    // while captures would vanish with the temporary lambda at the first suspension.
    [](UrlOpener *opener) -> QCoro::Task<> {
        try {
            co_await opener->openUrl(UpdateDialog::downloadPage());
        } catch (const Error &error) {
            qCWarning(lcUpdater).noquote() << "Failed to open download link:" << error.message();
        }
    }(&m_services.urlOpener());
}

} // namespace quilltide

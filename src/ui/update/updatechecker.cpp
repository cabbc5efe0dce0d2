#include "ui/update/updatechecker.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "ui/update/updatemessagebox.h"

namespace quilltide {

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
    run(QPointer<UpdateChecker>(this), &m_operations);
}

QCoro::Task<> UpdateChecker::run(QPointer<UpdateChecker> checker, UpdateOperations *operations) {
    std::optional<UpdateCheckResult> result;
    QString failure;
    try {
        result = co_await operations->check();
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!checker)
        co_return;
    checker->m_checking = false;
    if (result) {
        checker->showResult(*result);
    } else {
        qCWarning(lcUpdater).noquote() << "Update check failed:" << failure;
        checker->showFailure();
    }
    Q_EMIT checker->checked();
}

void UpdateChecker::showResult(const UpdateCheckResult &result) {
    if (result.available && !result.version.isEmpty()) {
        m_dialog->setUpdate(result);
        m_dialog->present();
        return;
    }
    m_messageBox = new UpdateMessageBox(
        QStringLiteral("No Updates Available"),
        QStringLiteral("You're running the latest version (%1).").arg(result.currentVersion), false,
        m_window);
    m_messageBox->open();
}

void UpdateChecker::showFailure() {
    m_messageBox =
        new UpdateMessageBox(QStringLiteral("Update Check Failed"),
                             QStringLiteral("Unable to check for updates at this time. Please try "
                                            "again later or check your internet connection."),
                             true, m_window);
    connect(m_messageBox, &UpdateMessageBox::downloadRequested, this,
            &UpdateChecker::openDownloadPage);
    m_messageBox->open();
}

void UpdateChecker::openDownloadPage() {
    [](UrlOpener *opener) -> QCoro::Task<> {
        try {
            co_await opener->openUrl(UpdateDialog::downloadPage());
        } catch (const Error &error) {
            qCWarning(lcUpdater).noquote() << "Failed to open download link:" << error.message();
        }
    }(&m_services.urlOpener());
}

} // namespace quilltide

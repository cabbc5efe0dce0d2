#pragma once

#include "ui/update/updateoperations.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace quilltide {

class UrlOpener;

// The update dialog: the available update, the download and installation in progress, and
// the finished installation. It keeps its state while hidden, so reopening shows where it was;
// while installing its only button is Cancel, and it cannot be closed otherwise. A copy that
// cannot replace itself is offered the website instead of "Install Update".
class UpdateDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Stage { Available, Installing, Complete };

    UpdateDialog(UpdateOperations &operations, UrlOpener *urlOpener, QWidget *parent = nullptr);

    // The update the opener found; shown the next time the dialog opens.
    void setUpdate(const UpdateCheckResult &update);
    // Opens the dialog (modal) sized to the window.
    void present();

    Stage stage() const;
    const std::optional<QString> &errorMessage() const { return m_error; }
    const std::optional<DownloadProgress> &progress() const { return m_progress; }

    void reject() override;

    static QUrl downloadPage();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void install();
    void cancelInstall();
    void restartNow();
    void restartLater();
    void openDownloadPage();
    void setProgress(const DownloadProgress &progress);
    void finishInstall(const std::optional<QString> &failure);
    void finishRelaunch(const QString &failure);

    static QCoro::Task<> runInstall(QPointer<UpdateDialog> dialog, UpdateOperations *operations);
    static QCoro::Task<> runRelaunch(QPointer<UpdateDialog> dialog, UpdateOperations *operations);
    static QCoro::Task<> runOpen(UrlOpener *opener, QUrl url);

    UpdateOperations &m_operations;
    UrlOpener *m_urlOpener;
    UpdateCheckResult m_update;
    bool m_installing = false;
    bool m_complete = false;
    std::optional<DownloadProgress> m_progress;
    std::optional<QString> m_error;
    QElapsedTimer m_transferClock;

    QLabel *m_heading;
    QLabel *m_errorBox;
    QWidget *m_availablePage;
    QLabel *m_currentVersion;
    QLabel *m_newVersion;
    QLabel *m_released;
    QFrame *m_notesBox;
    QLabel *m_notes;
    QLabel *m_notInstallable;
    QWidget *m_installingPage;
    QLabel *m_installingText;
    QProgressBar *m_progressBar;
    QLabel *m_sizes;
    QLabel *m_percent;
    QLabel *m_speed;
    QWidget *m_completePage;
    QLabel *m_completeHint;
    QPushButton *m_later;
    QPushButton *m_website;
    QPushButton *m_installButton;
    QPushButton *m_cancel;
    QPushButton *m_restartLater;
    QPushButton *m_restartNow;
};

} // namespace quilltide

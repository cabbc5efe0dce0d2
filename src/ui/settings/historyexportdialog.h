#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quilltide {

class HistoryDatabase;
class HostServices;

// "Export History": the format, a folder picker and the progress of the export, which for a
// large history takes a while. Markdown writes one file per chat in folders named after the
// projects; JSON writes one file that `quilltide import` reads back.
class HistoryExportDialog final : public QDialog {
    Q_OBJECT
public:
    // Both null outside the host: the dialog then says there is no history to export.
    HistoryExportDialog(HistoryDatabase *database, HostServices *host, QWidget *parent = nullptr);

    QComboBox *formatBox() const { return m_format; }
    QPushButton *chooseButton() const { return m_choose; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }

    // Asks for a folder and exports into it; does nothing when the user cancels.
    QCoro::Task<> chooseFolderAndExport();
    // Exports into `folder`, which the user picked.
    QCoro::Task<> exportTo(QString folder);

Q_SIGNALS:
    void exported(int chats, const QString &folder);
    void failed(const QString &message);

private:
    void setBusy(bool busy);

    HistoryDatabase *m_database;
    HostServices *m_host;
    QComboBox *m_format;
    QPushButton *m_choose;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPushButton *m_close;
    bool m_busy = false;
};

} // namespace quilltide

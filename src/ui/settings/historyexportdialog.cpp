/*
 * Lets the user pick a format and a folder and writes the chat history there, showing progress.
 * The button runs chooseFolderAndExport, which awaits the folder picker and hands the result to
 * exportTo; exportTo can also be called directly with a folder. Both are coroutines and test a
 * QPointer to the dialog before touching it after an await. m_busy is set for the length of an
 * export and turns further calls away.
 */
#include "ui/settings/historyexportdialog.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "refine/exchange/historyexporter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

HistoryExportDialog::HistoryExportDialog(HistoryDatabase *database, HostServices *host,
                                         QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , m_host(host)
    , m_format(new QComboBox(this))
    , m_choose(new QPushButton(QStringLiteral("Choose Folder…"), this))
    , m_progress(new QProgressBar(this))
    , m_status(new QLabel(this))
    , m_close(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("historyExportDialog"));
    setWindowTitle(QStringLiteral("Export History"));
    setAccessibleName(QStringLiteral("Export History"));
    setModal(true);

    auto *title = new QLabel(QStringLiteral("Export History"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(
        QStringLiteral("Write every chat into a folder you choose. API keys are never exported."),
        this);
    description->setObjectName(QStringLiteral("dialogDescription"));
    description->setWordWrap(true);

    auto *formatLabel = new QLabel(QStringLiteral("Format"), this);
    // The enum value travels as item data and exportTo() reads it back from there, so the order
    // and wording of the entries can change freely.
    m_format->addItem(QStringLiteral("Markdown, one file per chat"),
                      int(HistoryExporter::Format::markdown));
    m_format->addItem(QStringLiteral("JSON, one file to import"),
                      int(HistoryExporter::Format::json));
    m_format->setAccessibleName(formatLabel->text());
    formatLabel->setBuddy(m_format);
    m_choose->setAccessibleName(m_choose->text());
    m_choose->setDefault(true);
    m_progress->setAccessibleName(QStringLiteral("Export progress"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->hide();
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setAccessibleName(QStringLiteral("Export status"));
    m_close->setAccessibleName(m_close->text());
    m_close->setAutoDefault(false);

    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(formatLabel);
    formatRow->addWidget(m_format, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_choose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addLayout(formatRow);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_choose, &QPushButton::clicked, this, [this] { chooseFolderAndExport(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // With either pointer null the button is off; the two coroutines repeat the test because they
    // can be called without the button.
    if (!m_database || !m_host) {
        m_choose->setEnabled(false);
        m_status->setText(QStringLiteral("There is no history to export outside the app."));
    }
}

// The flag is what turns away calls from code; disabling the controls only stops clicks.
void HistoryExportDialog::setBusy(bool busy) {
    m_busy = busy;
    m_choose->setEnabled(!busy);
    m_format->setEnabled(!busy);
    m_close->setEnabled(!busy);
}

QCoro::Task<> HistoryExportDialog::chooseFolderAndExport() {
    if (m_busy || !m_host || !m_database)
        co_return;
    FileDialogOptions options;
    options.title = QStringLiteral("Export History To");
    options.directory = true;
    QPointer<HistoryExportDialog> self(this);
    std::optional<QString> folder;
    QString failure;
    try {
        folder = co_await m_host->dialogs().openFile(options);
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    // A picker that fails is reported in the status only; the failed signal belongs to exportTo().
    if (!failure.isEmpty()) {
        m_status->setText(failure);
        co_return;
    }
    // An unset folder means the picker was cancelled, and the status stays as it was.
    if (folder)
        co_await exportTo(*folder);
}

// The folder is taken by value so that the coroutine's frame keeps it for as long as the export
// runs.
QCoro::Task<> HistoryExportDialog::exportTo(QString folder) {
    if (m_busy || !m_host || !m_database)
        co_return;
    QPointer<HistoryExportDialog> self(this);
    setBusy(true);
    m_progress->show();
    m_progress->setRange(0, 0); // busy until the history is read
    m_status->setText(QStringLiteral("Reading the history…"));
    const auto format = HistoryExporter::Format(m_format->currentData().toInt());
    HistoryExporter exporter(*m_database, m_host->fileSystem());
    // Holds its own QPointer, so a report that comes after the dialog is gone does nothing. 3 of
    // 12 chats gives range 0 to 12 and value 3. A total of 0 is raised to 1, since a range of 0 to
    // 0 would turn the bar back into the busy indicator.
    const auto progress = [self](qsizetype done, qsizetype total) {
        if (!self)
            return;
        self->m_progress->setRange(0, int(std::max<qsizetype>(total, 1)));
        self->m_progress->setValue(int(done));
        self->m_status->setText(QStringLiteral("Exported %1 of %2 chats…").arg(done).arg(total));
    };
    HistoryExporter::Result result;
    QString failure;
    try {
        result = co_await exporter.exportTo(folder, format, progress);
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty()) {
        m_progress->hide();
        m_status->setText(QStringLiteral("Export failed: %1").arg(failure));
        Q_EMIT failed(failure);
        co_return;
    }
    // Fills the bar even if progress was never called, when it would still show the busy state.
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    m_status->setText(QStringLiteral("Exported %1 chats to %2").arg(result.chats).arg(folder));
    Q_EMIT exported(int(result.chats), folder);
}

} // namespace quilltide

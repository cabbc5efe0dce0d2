/*
 * Shows message boxes and file choosers as coroutines: a dialog is opened without a nested event
 * loop, and the method resumes once the finished signal arrives. ask, confirm and message share
 * showMessageBox and differ in their buttons; openFile and saveFile share chooseFile, which
 * records a grant in the scope before it returns the picked path.
 */
#include "host/system/qtdialogservice.h"

#include <QFileDialog>
#include <QMessageBox>

#include "host/nextsignal.h"

namespace quilltide {

namespace {

QMessageBox::Icon iconFor(DialogKind kind) {
    // Without a default label the compiler can warn when a kind is added and not handled here.
    switch (kind) {
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Info:
        break;
    }
    return QMessageBox::Information;
}

QCoro::Task<int> showMessageBox(QWidget *parent, const QString &title, const QString &text,
                                DialogKind kind, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    auto *box = new QMessageBox(iconFor(kind), title, text, buttons, parent);
    box->setDefaultButton(defaultButton);
    box->setAccessibleName(title);
    box->open();
    co_await nextSignal(box, &QDialog::finished);
    // With standard buttons the result is the value of the button pressed, which is what ask() and
    // confirm() compare against. Escape on a Yes/No box counts as No.
    const int answer = box->result();
    // The coroutine may be resuming from within the box's own signal, so deletion is left to the
    // event loop.
    box->deleteLater();
    co_return answer;
}

// A filter named Images with png and jpg becomes "Images (*.png *.jpg)", and several filters are
// joined by two semicolons. No filters give an empty string, which restricts nothing.
QString filterText(const QList<FileFilter> &filters) {
    QStringList parts;
    for (const FileFilter &filter : filters) {
        QStringList patterns;
        for (const QString &extension : filter.extensions)
            patterns << QStringLiteral("*.") + extension;
        parts << QStringLiteral("%1 (%2)").arg(filter.name, patterns.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

} // namespace

QtDialogService::QtDialogService(QWidget *parent, std::shared_ptr<FileSystemScope> scope)
    : m_parent(parent)
    , m_scope(std::move(scope)) {}

QCoro::Task<bool> QtDialogService::ask(QString message, QString title, DialogKind kind) {
    const int answer = co_await showMessageBox(
        m_parent, title, message, kind, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    co_return answer == QMessageBox::Yes;
}

QCoro::Task<bool> QtDialogService::confirm(QString message, QString title, DialogKind kind) {
    const int answer = co_await showMessageBox(
        m_parent, title, message, kind, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    co_return answer == QMessageBox::Ok;
}

QCoro::Task<> QtDialogService::message(QString message, QString title, DialogKind kind) {
    co_await showMessageBox(m_parent, title, message, kind, QMessageBox::Ok, QMessageBox::Ok);
}

QCoro::Task<std::optional<QString>> QtDialogService::openFile(FileDialogOptions options) {
    return chooseFile(std::move(options), false);
}

QCoro::Task<std::optional<QString>> QtDialogService::saveFile(FileDialogOptions options) {
    return chooseFile(std::move(options), true);
}

QCoro::Task<std::optional<QString>> QtDialogService::chooseFile(FileDialogOptions options,
                                                                bool save) {
    auto *dialog =
        new QFileDialog(m_parent, options.title, options.defaultPath, filterText(options.filters));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A folder request takes precedence over the save flag. Otherwise saving accepts a name that
    // does not exist yet, while opening insists on an existing file.
    if (options.directory)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->open();
    co_await nextSignal(dialog, &QDialog::finished);
    const int result = dialog->result();
    const QStringList picked = dialog->selectedFiles();
    dialog->deleteLater();
    // The result is tested as well as the list, since a cancelled dialog can still have a
    // selection. Nothing is granted on this path.
    if (result != QDialog::Accepted || picked.isEmpty())
        co_return std::nullopt;
    // A save target is writable for the one write it was chosen for.
    if (save)
        m_scope->grantOneWrite(picked.first());
    else
        m_scope->grant(picked.first());
    co_return picked.first();
}

} // namespace quilltide

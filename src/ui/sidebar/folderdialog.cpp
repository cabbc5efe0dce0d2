/*
 * Uses one set of widgets for creating, renaming and deleting folders. The open functions set the
 * data of their mode and call present(), which resets the dialog and shows it; confirm() checks
 * the input and starts createOrRename() or remove(). The first closes the dialog before the store
 * does its work, while the second keeps it open and busy until the store has answered. Code that
 * uses the dialog after a wait checks first that it still exists.
 */
#include "ui/sidebar/folderdialog.h"

#include "host/error.h"
#include "host/logging.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "ui/widgets/wrappingcheckbox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quilltide {

FolderDialog::FolderDialog(AppStore &store, HistoryDatabase *database, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_database(database)
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_field(new QLineEdit(this))
    , m_warning(new QFrame(this))
    , m_check(new WrappingCheckBox(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_confirm(new QPushButton(this)) {
    setObjectName(QStringLiteral("folderDialog"));
    setModal(true);
    setMinimumWidth(420);
    setMaximumWidth(520);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_description->setObjectName(QStringLiteral("dialogDescription"));
    m_description->setWordWrap(true);
    m_field->setObjectName(QStringLiteral("folderName"));
    m_field->setPlaceholderText(QStringLiteral("Folder name"));
    m_field->setAccessibleName(QStringLiteral("Folder name"));
    m_warning->setObjectName(QStringLiteral("folderDeleteWarning"));
    auto *warningText =
        new QLabel(QStringLiteral("⚠️ Warning: This action is permanent"), m_warning);
    warningText->setObjectName(QStringLiteral("warningText"));
    auto *warningLayout = new QHBoxLayout(m_warning);
    warningLayout->setContentsMargins(12, 10, 12, 10);
    warningLayout->addWidget(warningText);
    m_check->setObjectName(QStringLiteral("folderDeleteCheck"));
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one. Here Enter goes through the field's returnPressed instead.
    m_cancel->setAutoDefault(false);
    m_confirm->setObjectName(QStringLiteral("folderConfirm"));
    m_confirm->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(8);
    layout->addWidget(m_field);
    layout->addWidget(m_warning);
    layout->addWidget(m_check);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, &FolderDialog::updateConfirm);
    // This path bypasses the button, so confirm() can't rely on the button being disabled and
    // repeats the checks.
    connect(m_field, &QLineEdit::returnPressed, this, &FolderDialog::confirm);
    connect(m_check, &QCheckBox::toggled, this, &FolderDialog::updateConfirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &FolderDialog::confirm);
}

QString FolderDialog::deleteDescription(const QString &name, qint64 count) {
    return QStringLiteral("This will permanently delete the folder \"%1\" and move %2 history "
                          "item%3 to the default folder. This action cannot be undone.")
        .arg(name)
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// A count of 1 gives "1 history item"; 0 and 2 give "0 history items" and "2 history items".
QString FolderDialog::deleteCheckLabel(qint64 count) {
    return QStringLiteral("I understand that this will move %1 history item%2 to the default "
                          "folder")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

void FolderDialog::keyPressEvent(QKeyEvent *event) {
    // Enter in the field has confirmed already; the dialog's own handling would press the
    // alert's button as its default one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FolderDialog::openCreate() {
    m_field->clear();
    present(Mode::Create);
}

// The folder is copied, as its id is needed when the user confirms. Setting the text may run
// updateConfirm() under the previous mode; present() runs it again under the new one.
void FolderDialog::openRename(const Folder &folder) {
    m_folder = folder;
    m_field->setText(folder.name);
    present(Mode::Rename);
}

// Takes the folder by value because the coroutine outlasts the call, and a reference could dangle
// after the wait.
QCoro::Task<> FolderDialog::openDelete(Folder folder) {
    QPointer<FolderDialog> self(this);
    qint64 count = 0;
    if (m_database) {
        try {
            // A failed count is logged and leaves 0; the dialog opens all the same.
            count = co_await m_database->getHistoryCountInFolder(folder.id);
        } catch (const Error &error) {
            qCWarning(lcUi).noquote()
                << "Failed to count the chats of a folder:" << error.message();
        }
    }
    // The dialog may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_folder = folder;
    m_description->setText(deleteDescription(folder.name, count));
    m_check->setText(deleteCheckLabel(count));
    present(Mode::Delete);
}

// For Delete the caller must have set the description and the check box's label, since the switch
// leaves them alone.
void FolderDialog::present(Mode mode) {
    m_mode = mode;
    m_busy = false;
    // A tick from an earlier deletion must not count as consent for this one.
    m_check->setChecked(false);
    const bool deleting = mode == Mode::Delete;
    switch (mode) {
    case Mode::Create:
        m_title->setText(QStringLiteral("Create New Folder"));
        m_description->setText(QStringLiteral("Create a new folder to organize your history."));
        m_confirm->setText(QStringLiteral("Create"));
        break;
    case Mode::Rename:
        m_title->setText(QStringLiteral("Rename Folder"));
        m_description->setText(QStringLiteral("Enter a new name for this folder."));
        m_confirm->setText(QStringLiteral("Rename"));
        break;
    case Mode::Delete:
        m_title->setText(QStringLiteral("Delete Folder"));
        m_confirm->setText(QStringLiteral("Delete"));
        break;
    }
    // Follows the switch because it copies the texts set there.
    setWindowTitle(m_title->text());
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_description->text());
    // An invalid QVariant removes the property. A style sheet does not notice a changed property
    // by itself, so the button is unpolished and polished to pick up its new look.
    m_confirm->setProperty("variant", deleting ? QStringLiteral("destructive") : QVariant());
    m_confirm->style()->unpolish(m_confirm);
    m_confirm->style()->polish(m_confirm);
    m_field->setVisible(!deleting);
    m_warning->setVisible(deleting);
    m_check->setVisible(deleting);
    // Needed even after the resets above: setting a value that is already there emits no signal.
    updateConfirm();
    adjustSize();
    open();
    if (deleting)
        m_check->setFocus();
    else
        m_field->setFocus();
}

void FolderDialog::updateConfirm() {
    const bool ready =
        m_mode == Mode::Delete ? m_check->isChecked() : !m_field->text().trimmed().isEmpty();
    m_confirm->setEnabled(ready && !m_busy);
}

void FolderDialog::confirm() {
    // Ignores a second Enter or click while a deletion runs, or after createOrRename() has hidden
    // the dialog.
    if (m_busy || !isVisible())
        return;
    if (m_mode == Mode::Delete) {
        if (m_check->isChecked())
            remove();
        return;
    }
    const QString name = m_field->text().trimmed();
    if (name.isEmpty())
        return;
    // A rename passes the folder's own id, as a name has to differ from those of the other folders
    // only.
    const QString problem = m_store.folderNameProblem(
        name, m_mode == Mode::Rename ? std::optional(m_folder.id) : std::nullopt);
    if (!problem.isEmpty()) {
        showAlert(problem);
        return;
    }
    // The task is not awaited: a QCoro::Task starts at once and runs on after its handle is
    // dropped.
    createOrRename(name);
}

QCoro::Task<> FolderDialog::createOrRename(QString name) {
    // Everything needed later is copied into locals before accept(), since the dialog may be gone
    // by the time the store finishes. The store itself must still be there.
    const Mode mode = m_mode;
    const QString id = m_folder.id;
    AppStore &store = m_store;
    accept();
    // The store logs its own failures; the dialog is closed either way.
    if (mode == Mode::Create)
        co_await store.createFolder(name);
    else
        co_await store.renameFolder(id, name);
}

QCoro::Task<> FolderDialog::remove() {
    QPointer<FolderDialog> self(this);
    // Disables the button and makes confirm() return early, so the folder is not deleted twice.
    m_busy = true;
    updateConfirm();
    QString failure;
    try {
        co_await m_store.deleteFolder(m_folder.id);
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    // Cleared before the failure is shown, so the user can try again from the same dialog.
    m_busy = false;
    updateConfirm();
    if (!failure.isNull()) {
        showAlert(QStringLiteral("Failed to delete folder. ") + failure);
        co_return;
    }
    accept();
}

void FolderDialog::showAlert(const QString &text) {
    // An alert that is still open is reused with the new text. Once closed it deletes itself, the
    // QPointer turns null and the next problem gets a new box.
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->setObjectName(QStringLiteral("folderAlert"));
    }
    m_alert->setText(text);
    m_alert->setAccessibleDescription(text);
    // open() returns at once, unlike exec(), so no nested event loop runs inside the callers.
    m_alert->open();
}

} // namespace quilltide

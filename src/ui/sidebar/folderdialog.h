#pragma once

#include "model/records.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quilltide {

class AppStore;
class HistoryDatabase;

// The one folder dialog: create a folder, rename one, or delete one after the user has ticked
// that its chats move to the default folder. Names are trimmed, follow ItemName's rules and
// must differ (normalised, ignoring letter case) from every other folder's, "Default"
// included; a refused name is explained in an alert.
class FolderDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Create, Rename, Delete };

    // `database` is null outside the host; the chat count is then 0.
    FolderDialog(AppStore &store, HistoryDatabase *database, QWidget *parent = nullptr);

    void openCreate();
    void openRename(const Folder &folder);
    // Asks the database how many chats the folder holds, then shows the dialog.
    QCoro::Task<> openDelete(Folder folder);

    static QString deleteDescription(const QString &name, qint64 count);
    static QString deleteCheckLabel(qint64 count);
    static constexpr const char *kDuplicateAlert = "A folder with this name already exists.";

    Mode mode() const { return m_mode; }
    QLineEdit *field() const { return m_field; }
    QCheckBox *checkBox() const { return m_check; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The alert shown over the dialog, while it is open.
    QMessageBox *alert() const { return m_alert; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void present(Mode mode);
    void updateConfirm();
    void confirm();
    QCoro::Task<> createOrRename(QString name);
    QCoro::Task<> remove();
    void showAlert(const QString &text);

    AppStore &m_store;
    HistoryDatabase *m_database;
    Mode m_mode = Mode::Create;
    Folder m_folder;
    QLabel *m_title;
    QLabel *m_description;
    QLineEdit *m_field;
    QFrame *m_warning;
    QCheckBox *m_check;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QPointer<QMessageBox> m_alert;
    bool m_busy = false;
};

} // namespace quilltide

#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quilltide {

class AppStore;

// "Rename Chat": a title field that starts from the chat's current title; a blank title
// changes nothing and keeps the dialog open.
class RenameChatDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RenameChatDialog(AppStore &store, QWidget *parent = nullptr);

    void openFor(const QString &chatId, const QString &currentTitle);

    const QString &chatId() const { return m_chatId; }
    QLineEdit *field() const { return m_field; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void confirm();

    AppStore &m_store;
    QString m_chatId;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_rename;
};

} // namespace quilltide

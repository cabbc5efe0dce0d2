/*
 * Builds a modal dialog around one line of text and hands the trimmed result to the store.
 * openFor() has to set the chat id before the dialog is used, since confirm() renames whichever
 * chat m_chatId holds. The Rename button and Return in the field both end in confirm(), while
 * Cancel goes through reject() and leaves the store untouched.
 */
#include "ui/sidebar/renamechatdialog.h"

#include "storage/appstore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

RenameChatDialog::RenameChatDialog(AppStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_field(new QLineEdit(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_rename(new QPushButton(QStringLiteral("Rename"), this)) {
    setObjectName(QStringLiteral("renameChatDialog"));
    setWindowTitle(QStringLiteral("Rename Chat"));
    setAccessibleName(QStringLiteral("Rename Chat"));
    setModal(true);
    setMinimumWidth(420);
    auto *title = new QLabel(QStringLiteral("Rename Chat"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(QStringLiteral("Enter a new title for this chat."), this);
    description->setObjectName(QStringLiteral("dialogDescription"));
    setAccessibleDescription(description->text());
    auto *label = new QLabel(QStringLiteral("Title"), this);
    label->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("chatTitle"));
    m_field->setAccessibleName(QStringLiteral("Title"));
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // A push button in a dialog starts as an auto-default one, which Return in the field would
    // click as well. With that off for both buttons, Return reaches confirm() once, through
    // returnPressed.
    m_cancel->setAutoDefault(false);
    m_rename->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_rename);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_rename, &QPushButton::clicked, this, &RenameChatDialog::confirm);
    connect(m_field, &QLineEdit::returnPressed, this, &RenameChatDialog::confirm);
}

void RenameChatDialog::openFor(const QString &chatId, const QString &currentTitle) {
    m_chatId = chatId;
    m_field->setText(currentTitle);
    open();
    // Focus and selection follow the new text, so that typing at once replaces the old title.
    m_field->setFocus();
    m_field->selectAll();
}

void RenameChatDialog::confirm() {
    // Trimming comes before the test, so a title of spaces counts as blank, and "  Plan " is
    // passed on as "Plan".
    const QString title = m_field->text().trimmed();
    if (title.isEmpty())
        return;
    m_store.renameHistoryItem(m_chatId, title);
    accept();
}

} // namespace quilltide

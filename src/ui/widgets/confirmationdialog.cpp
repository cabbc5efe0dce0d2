/*
 * Lays out the question and wires up only the cancelling side: Cancel rejects the dialog, while
 * the confirm button is left unconnected. A derived class or owner must connect confirmButton()
 * and close the dialog itself, or pressing it does nothing.
 */
#include "ui/widgets/confirmationdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

ConfirmationDialog::ConfirmationDialog(const QString &title, const QString &description,
                                       const QString &confirmLabel, QWidget *parent)
    : QDialog(parent)
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_confirm(new QPushButton(confirmLabel, this)) {
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setMaximumWidth(460);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    auto *text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("dialogDescription"));
    text->setWordWrap(true);
    setAccessibleDescription(description);
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then click
    // one. With this off for both, the dialog has no default button.
    m_cancel->setAutoDefault(false);
    m_confirm->setProperty("variant", QStringLiteral("destructive"));
    m_confirm->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Space, which presses the focused button, therefore cancels when the dialog opens.
    m_cancel->setFocus();
}

} // namespace quilltide

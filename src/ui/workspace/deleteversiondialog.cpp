#include "ui/workspace/deleteversiondialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

DeleteVersionDialog::DeleteVersionDialog(int versionIndex, QWidget *parent)
    : QDialog(parent)
    , m_index(versionIndex)
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_delete(new QPushButton(QStringLiteral("Delete"), this)) {
    setObjectName(QStringLiteral("deleteVersionDialog"));
    setWindowTitle(QStringLiteral("Delete Version"));
    setAccessibleName(QStringLiteral("Delete Version"));
    setModal(true);
    setMaximumWidth(460);

    auto *title = new QLabel(QStringLiteral("Delete Version"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *text = new QLabel(message(versionIndex), this);
    text->setObjectName(QStringLiteral("dialogDescription"));
    text->setWordWrap(true);
    setAccessibleDescription(text->text());

    m_cancel->setObjectName(QStringLiteral("deleteCancel"));
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    m_cancel->setAutoDefault(false);
    m_delete->setObjectName(QStringLiteral("deleteConfirm"));
    m_delete->setProperty("variant", QStringLiteral("destructive"));
    m_delete->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, &QDialog::accept);
    // A slip of the Return key must not delete: Cancel has the focus.
    m_cancel->setFocus();
}

QString DeleteVersionDialog::message(int versionIndex) {
    return QStringLiteral("Are you sure you want to delete version v%1? This action cannot be "
                          "undone. Remaining versions will be automatically renumbered.")
        .arg(versionIndex + 1);
}

} // namespace quilltide

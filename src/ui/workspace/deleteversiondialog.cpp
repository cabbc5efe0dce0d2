/*
 * Fills ConfirmationDialog with the title, question and button for deleting one version; it only
 * reports the answer through accept() and does no deleting itself.
 */
#include "ui/workspace/deleteversiondialog.h"

#include <QPushButton>

namespace quilltide {

DeleteVersionDialog::DeleteVersionDialog(int versionIndex, QWidget *parent)
    : ConfirmationDialog(QStringLiteral("Delete Version"), message(versionIndex),
                         QStringLiteral("Delete"), parent)
    , m_index(versionIndex) {
    setObjectName(QStringLiteral("deleteVersionDialog"));
    cancelButton()->setObjectName(QStringLiteral("deleteCancel"));
    confirmButton()->setObjectName(QStringLiteral("deleteConfirm"));
    connect(confirmButton(), &QPushButton::clicked, this, &QDialog::accept);
}

QString DeleteVersionDialog::message(int versionIndex) {
    // The index counts from 0 and the labels from 1, so index 2 asks about v3.
    return QStringLiteral("Are you sure you want to delete version v%1? This action cannot be "
                          "undone. Remaining versions will be automatically renumbered.")
        .arg(versionIndex + 1);
}

} // namespace quilltide

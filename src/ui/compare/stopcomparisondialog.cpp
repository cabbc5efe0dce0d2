/*
 * Fills a confirmation dialog with its wording and reports consent as the dialog's result; nothing
 * here stops the comparison itself.
 */
#include "ui/compare/stopcomparisondialog.h"

#include <QPushButton>

namespace quilltide {

StopComparisonDialog::StopComparisonDialog(QWidget *parent)
    : ConfirmationDialog(QStringLiteral("Stop the comparison?"),
                         QStringLiteral("The answers still arriving will be stopped. Answers not "
                                        "kept as a version are not stored."),
                         QStringLiteral("Stop and close"), parent) {
    setObjectName(QStringLiteral("stopComparisonDialog"));
    // Confirming closes the dialog with QDialog::Accepted, the result a caller can act on.
    connect(confirmButton(), &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace quilltide

/*
 * Supplies the wording of a confirmation dialog and, when its confirm button is clicked, tells the
 * store to clear the history and closes as accepted.
 */
#include "ui/sidebar/clearhistorydialog.h"

#include "storage/appstore.h"

#include <QPushButton>

namespace quilltide {

ClearHistoryDialog::ClearHistoryDialog(AppStore &store, QWidget *parent)
    : ConfirmationDialog(QStringLiteral("Clear All History?"),
                         QStringLiteral("This will permanently delete all your prompt "
                                        "history. This action cannot be undone."),
                         QStringLiteral("Clear History"), parent) {
    setObjectName(QStringLiteral("clearHistoryDialog"));
    // The store is captured by reference and must outlive the dialog.
    connect(confirmButton(), &QPushButton::clicked, this, [this, &store] {
        store.clearHistory();
        accept();
    });
}

} // namespace quilltide

/*
 * Fills a ConfirmationDialog with the question, consequence and button for deleting a tag.
 */
#include "ui/tags/deletetagdialog.h"

namespace quilltide {

DeleteTagDialog::DeleteTagDialog(const QString &name, int versions, QWidget *parent)
    : ConfirmationDialog(QStringLiteral("Delete tag \u201c%1\u201d?").arg(name),
                         description(versions), QStringLiteral("Delete"), parent) {
    setObjectName(QStringLiteral("deleteTagDialog"));
}

// Static, so the constructor can call it while the base class is still being built. For example, 3
// gives "3 versions carry it; they lose only the tag."
QString DeleteTagDialog::description(int versions) {
    if (versions == 0)
        return QStringLiteral("No version carries it.");
    return (versions == 1 ? QStringLiteral("1 version carries it")
                          : QStringLiteral("%1 versions carry it").arg(versions)) +
           QStringLiteral("; they lose only the tag.");
}

} // namespace quilltide

/*
 * Sets up a flat tool button with a 16 by 16 icon, whose tip, unless empty, doubles as its
 * accessible name.
 */
#include "ui/widgets/paneheaderbutton.h"

namespace quilltide {

PaneHeaderButton::PaneHeaderButton(const char *objectName, const QString &tip, QWidget *parent)
    : QToolButton(parent) {
    setObjectName(QString::fromLatin1(objectName));
    if (!tip.isEmpty()) {
        setToolTip(tip);
        setAccessibleName(tip);
    }
    setIconSize(QSize(16, 16));
    setAutoRaise(true);
}

} // namespace quilltide

/*
 * Chains each focusable widget to the one before it, skipping null entries; with fewer than two
 * the order stays as it was.
 */
#include "ui/widgets/tabchain.h"

#include <QWidget>

namespace quilltide {

void setTabChain(const QList<QWidget *> &widgets) {
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (!widget || widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace quilltide

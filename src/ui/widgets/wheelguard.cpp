#include "ui/widgets/wheelguard.h"

#include <QEvent>
#include <QWidget>

namespace quilltide {

void WheelGuard::install(QWidget *picker) {
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->installEventFilter(new WheelGuard(picker));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Wheel)
        return false;
    const auto *picker = static_cast<QWidget *>(watched);
    if (picker->hasFocus())
        return false;
    // Ignored, a wheel event travels on to the parent (the scrolling page).
    event->ignore();
    return true;
}

} // namespace quilltide

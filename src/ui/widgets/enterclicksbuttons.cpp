#include "ui/widgets/enterclicksbuttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace quilltide {

EnterClicksButtons::EnterClicksButtons(QWidget *window)
    : QObject(window)
    , m_window(window) {
    // Only what the focused button left alone travels up to the window: controls with an
    // Enter of their own (version chips, default buttons) keep it.
    window->installEventFilter(this);
}

EnterClicksButtons::~EnterClicksButtons() {
    m_window->removeEventFilter(this);
}

bool EnterClicksButtons::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !button->isEnabled() || button->window() != m_window)
        return false;
    button->click();
    return true;
}

} // namespace quilltide

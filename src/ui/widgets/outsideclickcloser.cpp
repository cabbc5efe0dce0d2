/*
 * Watches the dialog to learn when it is shown, and the whole application only while it is. During
 * that time input for the owner window is swallowed, and a mouse press there also rejects the
 * dialog. Without an owner the application is not watched at all.
 */
#include "ui/widgets/outsideclickcloser.h"

#include <QApplication>
#include <QDialog>
#include <QWindow>

namespace quilltide {

OutsideClickCloser::OutsideClickCloser(QDialog *dialog, QWidget *owner)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_dialogObject(dialog)
    , m_owner(owner ? owner->window() : nullptr) {
    dialog->installEventFilter(this);
    if (dialog->isVisible())
        setWatching(true);
}

OutsideClickCloser::~OutsideClickCloser() {
    setWatching(false);
}

void OutsideClickCloser::setWatching(bool watching) {
    if (watching == m_watching || !m_owner)
        return;
    m_watching = watching;
    if (watching)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool OutsideClickCloser::belongsToOwner(QObject *object) const {
    if (!m_owner)
        return false;
    if (object->isWidgetType())
        return static_cast<QWidget *>(object)->window() == m_owner;
    // Qt delivers input to the native window before it reaches a widget, so both kinds of object
    // have to be recognised.
    if (object->isWindowType())
        return object == m_owner->windowHandle();
    return false;
}

bool OutsideClickCloser::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_dialogObject) {
        if (event->type() == QEvent::Show)
            setWatching(true);
        else if (event->type() == QEvent::Hide)
            setWatching(false);
        // The dialog's own events are only observed and pass on unchanged.
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!belongsToOwner(watched))
            return false;
        if (m_dialog)
            m_dialog->reject();
        // Swallowed, so the click that dismisses the dialog does not also press what lies under
        // it.
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return belongsToOwner(watched);
    default:
        return false;
    }
}

} // namespace quilltide

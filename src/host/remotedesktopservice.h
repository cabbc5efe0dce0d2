#pragma once

#include "host/error.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace quilltide {

// Keys pressed for the user in whichever window has the keyboard, granted by the desktop (the
// desktop portal's RemoteDesktop on GNOME and KDE under Wayland). The desktop asks the user
// once per session; a session lasts until the desktop ends it or the run ends.
class RemoteDesktopService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RemoteDesktopService() override = default;

    // Whether the desktop offers a keyboard this way, asked without opening a session.
    virtual QCoro::Task<bool> offersKeyboard() = 0;
    // Opens a session when there is none, which may ask the user. Throws Error when the user
    // or the desktop refuses.
    virtual QCoro::Task<> openSession() = 0;
    // Presses `keysyms` in order and lets them go in reverse (Control_L, v is Ctrl+V), opening
    // a session first when there is none. Throws Error when the user or the desktop refuses,
    // or a key is not taken; keys already down are let go first.
    virtual QCoro::Task<> pressChord(QList<quint32> keysyms) = 0;
    virtual bool hasSession() const = 0;

Q_SIGNALS:
    // The desktop ended the session; the next chord asks again.
    void sessionClosed();
};

} // namespace quilltide

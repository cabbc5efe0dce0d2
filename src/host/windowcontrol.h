#pragma once

#include <QRect>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// Control of the application's own window `main`.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual QCoro::Task<> unminimize() = 0;
    // Raises the window and asks the window manager for focus.
    virtual QCoro::Task<> setFocus() = 0;
    // A launcher's token for coming forward (xdg-activation on Wayland), used by the next
    // setFocus(); a later offer replaces an unused one.
    virtual void offerActivationToken(const QString &token) { Q_UNUSED(token); }
    virtual QCoro::Task<QRect> geometry() = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    // Minimises the window so that the desktop gives the keyboard back to the window used
    // before it; true once none of this application's windows has the keyboard.
    virtual QCoro::Task<bool> stepAside() { co_return false; }
    // Whether the native window id, in decimal as xdotool prints it, is one of this
    // application's own windows (the main window or one of its dialogs).
    virtual bool isOwnWindow(const QString &nativeId) const {
        Q_UNUSED(nativeId);
        return false;
    }
};

} // namespace quilltide

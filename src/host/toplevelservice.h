#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

// A window of any application, as the compositor lists it to a task bar.
struct Toplevel {
    // Names the window for activate() for the rest of this run; never reused.
    QString id;
    QString appId;
    QString title;
    bool activated = false; // it has the keyboard focus

    bool operator==(const Toplevel &) const = default;
};

// What an activation came to.
enum class ToplevelActivation {
    Activated, // the compositor reported the window activated
    Closed,    // the window is gone
    NotShown,  // no list of windows here, or the focus did not move in time
};

// The compositor's list of application windows, and focusing one of them: a task bar's view
// of the desktop, offered by wlroots compositors (sway, Hyprland, river, labwc, wayfire…), not
// by GNOME or KDE.
class ToplevelService {
public:
    virtual ~ToplevelService() = default;

    // The windows open now; nullopt when the compositor lists none (not Wayland, a desktop
    // without the protocol, or no answer in time). Never waits much longer than a second.
    virtual QCoro::Task<std::optional<QList<Toplevel>>> toplevels() = 0;
    // Asks the compositor to focus the window `id` named, then waits (bounded) until it
    // reports the window activated.
    virtual QCoro::Task<ToplevelActivation> activate(QString id) = 0;
};

} // namespace quilltide

#pragma once

#include <QString>

#include <utility>

namespace quilltide {

// The window a captured text came from, so the result can be sent back to that window.
// Empty on desktops where the active window cannot be asked for (GNOME and KDE on Wayland).
struct CaptureOrigin {
    // How the window is named: an X11 window id, a sway container number, or a toplevel id of
    // the compositor's window list (good for this run only).
    enum class Kind { X11Window, SwayContainer, WaylandToplevel };

    CaptureOrigin() = default;
    CaptureOrigin(QString windowId, QString title, Kind kind = Kind::X11Window, QString appId = {})
        : windowId(std::move(windowId))
        , title(std::move(title))
        , kind(kind)
        , appId(std::move(appId)) {}

    QString windowId;
    QString title;
    Kind kind = Kind::X11Window;
    // The Wayland app id (or X11 class) where known: it decides the paste keys.
    QString appId;

    bool isEmpty() const { return windowId.isEmpty(); }
};

} // namespace quilltide

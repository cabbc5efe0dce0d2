#pragma once

#include "host/desktopsession.h"

#include <QString>

namespace quilltide {

// How a capture gets at the selected text.
enum class SelectionRoute {
    CopyKeystroke,    // X11: xdotool sends Ctrl+C to the front window, then the clipboard
    PrimarySelection, // Wayland: wl-paste reads the primary selection, nothing is sent
    Keystroke,        // macOS and Windows: the system's own copy keystroke
};

// How the window a capture came from is found, so a result can go back to it.
enum class OriginRoute {
    None,            // macOS, Windows, GNOME and KDE on Wayland: no origin is remembered
    X11Window,       // xdotool's active window
    SwayTree,        // sway's IPC: the focused container
    ForeignToplevel, // the compositor's window list (wlroots compositors other than sway)
};

struct CaptureRoute {
    SelectionRoute selection = SelectionRoute::CopyKeystroke;
    // What stands in the way, phrased as what to do; empty when the route should work.
    QString problem;

    // The session decides, not Qt's plugin: in a Wayland session the primary selection is read
    // even when the window runs on XWayland, where an X11 keystroke reaches no Wayland window.
    static CaptureRoute choose(const QString &platform, const DesktopSession &session);

    // sway is asked through its own IPC while swaymsg is there; every other Wayland desktop
    // but GNOME and KDE (which publish no window list) through the foreign-toplevel protocol,
    // which a compositor without it simply leaves unanswered.
    static OriginRoute originRoute(const QString &platform, const DesktopSession &session);

    static QString wlClipboardMissing();
    static QString xdotoolMissing();
};

} // namespace quilltide

#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace quilltide {

// The desktops whose key bindings and focus rules we know how to explain.
enum class DesktopKind { Gnome, Kde, Sway, Hyprland, Other };

// The graphical session this process runs in, as far as capturing the selection and coming
// forward depend on it. The session decides, not Qt's platform plugin: a window running on
// XWayland still sits in a Wayland session, where X11 keystrokes reach no Wayland window.
struct DesktopSession {
    bool wayland = false;
    QString qtPlatform;  // "wayland", "xcb", "offscreen", … (empty without a GUI)
    QString desktopName; // XDG_CURRENT_DESKTOP as given, e.g. "GNOME", "KDE", "sway"
    DesktopKind desktop = DesktopKind::Other;
    bool wlClipboard = false; // wl-paste can be run
    bool xdotool = false;
    bool gsettings = false;
    bool wtype = false;   // types keys on a virtual keyboard (wlroots)
    bool swaymsg = false; // sway's IPC client
    // The launcher handed this process a token for coming forward (XDG_ACTIVATION_TOKEN or
    // DESKTOP_STARTUP_ID).
    bool startedWithToken = false;

    // `hasProgram` answers whether a program of that name is on the PATH.
    static DesktopSession describe(const QProcessEnvironment &environment,
                                   const QString &qtPlatform,
                                   const std::function<bool(const QString &)> &hasProgram);
    // This process's own session.
    static DesktopSession current();

    // "Wayland (sway)", "X11 (GNOME)", …
    QString label() const;
};

} // namespace quilltide

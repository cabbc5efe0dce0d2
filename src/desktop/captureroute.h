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

struct CaptureRoute {
    SelectionRoute selection = SelectionRoute::CopyKeystroke;
    // What stands in the way, phrased as what to do; empty when the route should work.
    QString problem;

    // The session decides, not Qt's plugin: in a Wayland session the primary selection is read
    // even when the window runs on XWayland, where an X11 keystroke reaches no Wayland window.
    static CaptureRoute choose(const QString &platform, const DesktopSession &session);

    static QString wlClipboardMissing();
    static QString xdotoolMissing();
};

} // namespace quilltide

#pragma once

#include "host/globalshortcutservice.h"

#include <functional>
#include <memory>

namespace quilltide {

// Which global shortcut service fits the session: keys grabbed on X11, the desktop portal's
// GlobalShortcuts, or neither, in which case the user binds `quilltide capture` to the keys
// in the desktop's own settings.
enum class ShortcutBackend { X11Grab, Portal, Command };

// What the session offers, asked lazily: the portal is a blocking bus call.
struct ShortcutSession {
    bool graphical = true;        // a window process (command-line runs never listen for keys)
    bool wayland = false;         // a Wayland session, even where this process talks to XWayland
    std::function<bool()> x11;    // an X connection on which keys can be grabbed
    std::function<bool()> portal; // the GlobalShortcuts portal answers on the session bus

    // The session this process runs in.
    static ShortcutSession current();
};

// X11 grabs wherever they can work; the portal only where they cannot (a Wayland session,
// where an XWayland grab sees no key pressed in a Wayland window, or no X connection at all).
ShortcutBackend chooseShortcutBackend(const ShortcutSession &session);

// Whether the backend itself hears the keys (a grab or a portal binding); the command route
// needs the desktop's own key binding before the combination does anything.
bool backendHearsKeys(ShortcutBackend backend);

// The service for `current()`; a portal that cannot be listened to falls back to the command.
std::unique_ptr<GlobalShortcutService> createGlobalShortcutService();

} // namespace quilltide

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

class HostServices;

// Puts text on the clipboard and reads it back, so a send never reports a copy that did not
// happen. In a Wayland session it goes through wl-clipboard: the compositor refuses a
// selection of ours that no input event stands behind, and the toolkit's own read-back would
// only answer from its cache.
class CheckedClipboard final {
public:
    enum class Route { Service, WlClipboard, Unreadable };

    // WlClipboard in a Wayland session with wl-clipboard, Unreadable without it, Service
    // elsewhere.
    static Route routeFor(bool wayland, bool wlClipboard);

    // True when the clipboard then holds exactly `text`. Throws Error when the write cannot
    // be made at all.
    static QCoro::Task<bool> write(HostServices *services, Route route, QString text);
    // The clipboard's text; nullopt when it holds none or cannot be read.
    static QCoro::Task<std::optional<QString>> read(HostServices *services, Route route);

    static QString failureMessage();
};

} // namespace quilltide

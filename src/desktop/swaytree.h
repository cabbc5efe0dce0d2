#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quilltide {

// A window as sway's IPC describes it.
struct SwayWindow {
    qint64 id = 0; // the container number that `[con_id=…]` names
    QString appId; // the Wayland app id, or the X11 class of an XWayland window
    QString title;
    qint64 pid = 0;
};

// Reads the JSON of `swaymsg -t get_tree`.
class SwayTree final {
public:
    // The window with the keyboard focus; nullopt when an empty workspace has it or the text is
    // not a tree.
    static std::optional<SwayWindow> focused(const QByteArray &json);
};

} // namespace quilltide

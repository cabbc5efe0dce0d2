#pragma once

#include <QString>

namespace quilltide {

// The window a captured text came from, so the result can be sent back to that window.
// Empty on desktops where the active window cannot be asked for (Wayland).
struct CaptureOrigin {
    QString windowId;
    QString title;

    bool isEmpty() const { return windowId.isEmpty(); }
};

} // namespace quilltide

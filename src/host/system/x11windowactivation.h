#pragma once

class QWidget;

namespace quilltide {

// Asks an X11 window manager to activate a window as a pager would (_NET_ACTIVE_WINDOW with
// the pager source), which focus-stealing prevention lets through where a request from the
// application itself is refused. Does nothing outside X11.
class X11WindowActivation final {
public:
    static void activate(QWidget &window);
};

} // namespace quilltide

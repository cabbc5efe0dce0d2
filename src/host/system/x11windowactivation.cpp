/*
 * Builds a client message and sends it to the root window, where the window manager listens. It
 * returns quietly without an X11 connection or the atom, and does not wait to see whether the
 * request was honoured.
 */
#include "host/system/x11windowactivation.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quilltide {

void X11WindowActivation::activate(QWidget &window) {
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    // The length leaves out the terminating zero: 18 of the array's 19 bytes.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The window manager deals with top-level windows, so a child widget is mapped to its own.
    event.window = static_cast<xcb_window_t>(window.window()->winId());
    event.type = atom->atom;
    event.data.data32[0] = 2; // source: pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // xcb buffers requests; this sends them now.
    xcb_flush(connection);
}

} // namespace quilltide

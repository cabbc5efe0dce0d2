/*
 * Picks the global shortcut service for the running process. The session description holds two
 * plain flags and two probes stored as functions; the choice runs a probe only when the flags
 * leave it relevant, and the factory builds the matching service. If the portal service throws
 * while being built, the command service takes its place and carries the reason.
 */
#include "host/shortcut/shortcutbackend.h"

#include "host/desktopsession.h"
#include "host/error.h"
#include "host/logging.h"
#include "host/shortcut/commandshortcutservice.h"
#include "host/shortcut/portalglobalshortcutservice.h"
#include "host/shortcut/x11globalshortcutservice.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>

namespace quilltide {

ShortcutSession ShortcutSession::current() {
    ShortcutSession session;
    session.graphical = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // The capture decides by the same session description, so both take the same road.
    session.wayland = DesktopSession::current().wayland;
    session.x11 = [] {
        return X11GlobalShortcutService::isAvailable();
    };
    session.portal = [] {
        // Without a session bus, asking for one would have libdbus autolaunch a daemon.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // With no address set and XDG_RUNTIME_DIR at /run/user/1000, the portal is asked only if
        // /run/user/1000/bus exists.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
            (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
            return false;
        return PortalGlobalShortcutService::isAvailable(QDBusConnection::sessionBus());
    };
    return session;
}

ShortcutBackend chooseShortcutBackend(const ShortcutSession &session) {
    // Decided first, so a process without a GUI application runs neither probe.
    if (!session.graphical)
        return ShortcutBackend::Command;
    // Calling an empty std::function throws, so a probe that was not set counts as unavailable.
    if (!session.wayland && session.x11 && session.x11())
        return ShortcutBackend::X11Grab;
    if (session.portal && session.portal())
        return ShortcutBackend::Portal;
    return ShortcutBackend::Command;
}

bool backendHearsKeys(ShortcutBackend backend) {
    return backend != ShortcutBackend::Command;
}

std::unique_ptr<GlobalShortcutService> createGlobalShortcutService() {
    switch (chooseShortcutBackend(ShortcutSession::current())) {
    case ShortcutBackend::X11Grab:
        return std::make_unique<X11GlobalShortcutService>();
    case ShortcutBackend::Portal:
        try {
            // The portal may have answered the probe and still fail here, when its signals cannot
            // be subscribed to.
            return std::make_unique<PortalGlobalShortcutService>(QDBusConnection::sessionBus());
        } catch (const Error &error) {
            // Logged with the route once the log file is open.
            return std::make_unique<CommandShortcutService>(
                QStringLiteral("the desktop portal is unusable: ") + error.message());
        }
    case ShortcutBackend::Command:
        break;
    }
    // Reached when the command route was chosen outright, so there is no reason to pass on.
    return std::make_unique<CommandShortcutService>();
}

} // namespace quilltide

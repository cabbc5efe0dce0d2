#include "host/shortcut/shortcutbackend.h"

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
    session.wayland =
        (session.graphical && QGuiApplication::platformName() == QLatin1StringView("wayland")) ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1StringView("wayland");
    session.x11 = [] {
        return X11GlobalShortcutService::isAvailable();
    };
    session.portal = [] {
        // Without a session bus, asking for one would have libdbus autolaunch a daemon.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
            (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
            return false;
        return PortalGlobalShortcutService::isAvailable(QDBusConnection::sessionBus());
    };
    return session;
}

ShortcutBackend chooseShortcutBackend(const ShortcutSession &session) {
    if (!session.graphical)
        return ShortcutBackend::Command;
    if (!session.wayland && session.x11 && session.x11())
        return ShortcutBackend::X11Grab;
    if (session.portal && session.portal())
        return ShortcutBackend::Portal;
    return ShortcutBackend::Command;
}

std::unique_ptr<GlobalShortcutService> createGlobalShortcutService() {
    switch (chooseShortcutBackend(ShortcutSession::current())) {
    case ShortcutBackend::X11Grab:
        return std::make_unique<X11GlobalShortcutService>();
    case ShortcutBackend::Portal:
        try {
            qCInfo(lcHost) << "Global shortcuts go through the desktop portal";
            return std::make_unique<PortalGlobalShortcutService>(QDBusConnection::sessionBus());
        } catch (const Error &error) {
            qCWarning(lcHost) << "Desktop portal unusable, falling back to the capture command:"
                              << error.message();
        }
        break;
    case ShortcutBackend::Command:
        break;
    }
    return std::make_unique<CommandShortcutService>();
}

} // namespace quilltide

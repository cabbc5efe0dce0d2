#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace quilltide::test {

// A D-Bus session bus of the test's own (dbus-daemon with no service activation), so code
// that talks to desktop services meets stand-ins and never the user's session. Needs the
// QCoreApplication; stopped, with its connections closed, when destroyed.
class PrivateSessionBus final {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // The bus address, or empty when dbus-daemon could not be started.
    const QString &address() const { return m_address; }
    // A new connection to the bus under `name` (one unique bus name per call).
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace quilltide::test

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

class HostServices;
class LocalStorage;

// Starting the application at login as the user chose it: the host's start-at-login entry,
// and an "off" the user set kept in local storage, so that installing an update (which turns
// the entry on) never overrides that choice.
class StartAtLogin final {
public:
    static QString storageKey() { return QStringLiteral("start-at-login"); }

    // `host` is null outside the host; nothing is then available.
    StartAtLogin(HostServices *host, LocalStorage &storage);

    // Whether the host offers the start-at-login service.
    bool isAvailable() const;
    // Throws Error when the service is missing or cannot tell.
    QCoro::Task<bool> isEnabled() const;
    // The user's own choice: turns the entry on or off and remembers an off. Throws Error,
    // remembering nothing, when the entry cannot be changed.
    QCoro::Task<> setEnabled(bool enabled);
    bool turnedOffByUser() const;

private:
    HostServices *m_host;
    LocalStorage &m_storage;
};

} // namespace quilltide

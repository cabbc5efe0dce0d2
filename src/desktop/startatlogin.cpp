/*
 * Passes the start-at-login switch on to the host's autostart service and keeps the user's "off"
 * in local storage. Only "off" is ever stored; a missing item means the user has not turned it
 * off.
 */
#include "desktop/startatlogin.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "storage/localstorage.h"

namespace quilltide {

namespace {

const QString kOff = QStringLiteral("off");

} // namespace

StartAtLogin::StartAtLogin(HostServices *host, LocalStorage &storage)
    : m_host(host)
    , m_storage(storage) {}

bool StartAtLogin::isAvailable() const {
    if (!m_host)
        return false;
    // The call is made only to see whether it throws.
    try {
        m_host->autostart();
        return true;
    } catch (const Error &) {
        return false;
    }
}

QCoro::Task<bool> StartAtLogin::isEnabled() const {
    if (!m_host)
        throw Error(QStringLiteral("Start at login is not available"));
    co_return co_await m_host->autostart().isEnabled();
}

QCoro::Task<> StartAtLogin::setEnabled(bool enabled) {
    if (!m_host)
        throw Error(QStringLiteral("Start at login is not available"));
    AutostartService &service = m_host->autostart();
    // Taken before the co_await so that nothing after it reads a member; the storage itself must
    // outlive the call.
    LocalStorage &storage = m_storage;
    if (enabled) {
        co_await service.enable();
        storage.removeItem(storageKey());
    } else {
        co_await service.disable();
        storage.setItem(storageKey(), kOff);
    }
}

bool StartAtLogin::turnedOffByUser() const {
    return m_storage.item(storageKey()) == kOff;
}

} // namespace quilltide

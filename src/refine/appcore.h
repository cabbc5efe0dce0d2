#pragma once

#include "host/datapaths.h"

#include <memory>

namespace quilltide {

class AppStore;
class HistoryDatabase;
class HistoryWatch;
class HostServices;
class KeyVault;
class LocalStorage;

// The application logic of one data folder, shared by the window and the command line: the
// local storage, the history database, the key vault and the store restored from its document.
// With `host` null everything runs outside the host (no database, no vault). Nothing is opened
// until first used; the window starts opening the vault early itself.
class AppCore final {
public:
    // Who runs the logic: the command line changes no setting, so it never writes the
    // settings document.
    enum class Usage { window, commandLine };

    AppCore(HostServices *host, const DataPaths &paths, Usage usage = Usage::window);
    ~AppCore();
    AppCore(const AppCore &) = delete;
    AppCore &operator=(const AppCore &) = delete;

    // The window's start-up: begins opening the vault without waiting, then starts each of the
    // store's loads that has not finished yet, in their fixed order, none waiting for another,
    // and starts watching the database for chats that other processes store.
    void startUp();

    HostServices *host() const { return m_host; }
    LocalStorage &storage() const { return *m_storage; }
    HistoryDatabase *database() const { return m_database.get(); }
    KeyVault *vault() const { return m_vault.get(); }
    AppStore &store() const { return *m_store; }
    // Null until startUp(), and outside the host.
    HistoryWatch *historyWatch() const { return m_historyWatch.get(); }

private:
    HostServices *m_host;
    std::unique_ptr<LocalStorage> m_storage;
    std::unique_ptr<HistoryDatabase> m_database;
    std::unique_ptr<KeyVault> m_vault;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<HistoryWatch> m_historyWatch;
};

} // namespace quilltide

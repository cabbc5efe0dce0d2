/*
 * Declares the registry through which the application layer reaches native services by interface,
 * without knowing the classes behind them. The host moves each implementation in through a
 * register method, and callers then borrow it by reference through the matching getter. Which
 * services are present depends on the host and on the stage of start-up, so the has methods let
 * callers test for some of them instead of catching an Error.
 */
#pragma once

#include "host/autostartservice.h"
#include "host/clipboardservice.h"
#include "host/databaseservice.h"
#include "host/dialogservice.h"
#include "host/filesystemservice.h"
#include "host/globalshortcutservice.h"
#include "host/httpservice.h"
#include "host/osinfoservice.h"
#include "host/processservice.h"
#include "host/remotedesktopservice.h"
#include "host/secretstoreservice.h"
#include "host/shellservice.h"
#include "host/toplevelservice.h"
#include "host/updaterservice.h"
#include "host/urlopener.h"
#include "host/vaultservice.h"
#include "host/windowcontrol.h"

#include <memory>

namespace quilltide {

// The native services the application layer may use, each registered once and living until
// the end of the run. Asking for a service that was never registered fails with Error.
class HostServices final {
public:
    HostServices();
    ~HostServices();
    // The registry is the single owner of its services, and others keep references to it, so it is
    // passed by reference and never copied.
    HostServices(const HostServices &) = delete;
    HostServices &operator=(const HostServices &) = delete;

    // The getters return borrowed references: callers must not delete the service or use it after
    // the registry is gone. Each throws Error while its slot is empty.
    GlobalShortcutService &globalShortcut() const;
    DatabaseService &database() const;
    HttpService &http() const;
    ClipboardService &clipboard() const;
    UrlOpener &urlOpener() const;
    OsInfoService &osInfo() const;
    ShellService &shell() const;
    FileSystemService &fileSystem() const;
    DialogService &dialogs() const;
    UpdaterService &updater() const;
    ProcessService &process() const;
    // HostCore registers the vault, the secret store and autostart in its setup step, so these
    // three getters throw until that has run.
    VaultService &vault() const;
    SecretStoreService &secretStore() const;
    AutostartService &autostart() const;
    // Registered together with the dialogs when HostApplication creates its window; a HostCore
    // used alone registers neither.
    WindowControl &window() const;
    RemoteDesktopService &remoteDesktop() const;
    ToplevelService &toplevels() const;

    // These tests never throw. They cover the services whose absence callers can ask about; for
    // the others the getter's Error is the only sign.
    bool hasGlobalShortcut() const { return m_globalShortcut != nullptr; }
    bool hasVault() const { return m_vault != nullptr; }
    bool hasDatabase() const { return m_database != nullptr; }
    bool hasSecretStore() const { return m_secretStore != nullptr; }
    bool hasProcess() const { return m_process != nullptr; }
    bool hasRemoteDesktop() const { return m_remoteDesktop != nullptr; }
    bool hasToplevels() const { return m_toplevels != nullptr; }

    // Each register method takes ownership and throws Error if its slot is already filled, so the
    // order of calls matters only where one service's construction uses another.
    void registerGlobalShortcut(std::unique_ptr<GlobalShortcutService> service);
    void registerDatabase(std::unique_ptr<DatabaseService> service);
    void registerHttp(std::unique_ptr<HttpService> service);
    void registerClipboard(std::unique_ptr<ClipboardService> service);
    void registerUrlOpener(std::unique_ptr<UrlOpener> service);
    void registerOsInfo(std::unique_ptr<OsInfoService> service);
    void registerShell(std::unique_ptr<ShellService> service);
    void registerFileSystem(std::unique_ptr<FileSystemService> service);
    void registerDialogs(std::unique_ptr<DialogService> service);
    void registerUpdater(std::unique_ptr<UpdaterService> service);
    void registerProcess(std::unique_ptr<ProcessService> service);
    void registerVault(std::unique_ptr<VaultService> service);
    void registerSecretStore(std::unique_ptr<SecretStoreService> service);
    void registerAutostart(std::unique_ptr<AutostartService> service);
    void registerWindow(std::unique_ptr<WindowControl> service);
    void registerRemoteDesktop(std::unique_ptr<RemoteDesktopService> service);
    void registerToplevels(std::unique_ptr<ToplevelService> service);

private:
    // Destruction runs from the last member to the first, whatever the order of registration: the
    // window list goes first and the global shortcuts last. A service that uses another in its
    // destructor must therefore be declared after it.
    std::unique_ptr<GlobalShortcutService> m_globalShortcut;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<HttpService> m_http;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<OsInfoService> m_osInfo;
    std::unique_ptr<ShellService> m_shell;
    std::unique_ptr<FileSystemService> m_fileSystem;
    std::unique_ptr<DialogService> m_dialogs;
    std::unique_ptr<UpdaterService> m_updater;
    std::unique_ptr<ProcessService> m_process;
    std::unique_ptr<VaultService> m_vault;
    std::unique_ptr<SecretStoreService> m_secretStore;
    std::unique_ptr<AutostartService> m_autostart;
    std::unique_ptr<WindowControl> m_window;
    std::unique_ptr<RemoteDesktopService> m_remoteDesktop;
    std::unique_ptr<ToplevelService> m_toplevels;
};

} // namespace quilltide

/*
 * Implements a registry with one owning slot per service type. A macro writes each getter and
 * setter pair, and both go through two helpers: one refuses to hand out an empty slot, the other
 * refuses to fill a slot twice. Nothing here clears or replaces a filled slot, so a reference from
 * a getter stays valid as long as the registry does.
 */
#include "host/hostservices.h"

#include "host/error.h"

namespace quilltide {

namespace {

// Turns an empty slot into an Error that names the service, so callers get a reference and need no
// null check.
template <typename T> T &require(const std::unique_ptr<T> &service, const char *name) {
    if (!service)
        throw Error(QStringLiteral("The %1 service is not available").arg(QLatin1String(name)));
    return *service;
}

// Each service is registered once; a second registration is a programming error that
// would silently swap a service other code already holds a reference to.
template <typename T>
void install(std::unique_ptr<T> &slot, std::unique_ptr<T> service, const char *name) {
    // Checked before the move, so a refused registration leaves the first service in place; the
    // refused one is destroyed with the parameter.
    if (slot)
        throw Error(
            QStringLiteral("The %1 service is already registered").arg(QLatin1String(name)));
    slot = std::move(service);
}

} // namespace

HostServices::HostServices() = default;
HostServices::~HostServices() = default;

// The label goes into both error texts, so a getter and its setter name the service alike. The
// getter is const yet returns a mutable reference, because constness of the registry does not
// extend to what its pointers own.
#define QUILLTIDE_SERVICE(Type, getter, setter, member, label)                                     \
    Type &HostServices::getter() const {                                                           \
        return require(member, label);                                                             \
    }                                                                                              \
    void HostServices::setter(std::unique_ptr<Type> service) {                                     \
        install(member, std::move(service), label);                                                \
    }

// This line yields globalShortcut() and registerGlobalShortcut(), both working on
// m_globalShortcut. Called too early, the getter throws "The global shortcut service is not
// available".
QUILLTIDE_SERVICE(GlobalShortcutService, globalShortcut, registerGlobalShortcut, m_globalShortcut,
                  "global shortcut")
QUILLTIDE_SERVICE(DatabaseService, database, registerDatabase, m_database, "database")
QUILLTIDE_SERVICE(HttpService, http, registerHttp, m_http, "HTTP")
QUILLTIDE_SERVICE(ClipboardService, clipboard, registerClipboard, m_clipboard, "clipboard")
QUILLTIDE_SERVICE(UrlOpener, urlOpener, registerUrlOpener, m_urlOpener, "URL opener")
QUILLTIDE_SERVICE(OsInfoService, osInfo, registerOsInfo, m_osInfo, "OS information")
QUILLTIDE_SERVICE(ShellService, shell, registerShell, m_shell, "shell")
QUILLTIDE_SERVICE(FileSystemService, fileSystem, registerFileSystem, m_fileSystem, "file system")
QUILLTIDE_SERVICE(DialogService, dialogs, registerDialogs, m_dialogs, "dialog")
QUILLTIDE_SERVICE(UpdaterService, updater, registerUpdater, m_updater, "updater")
QUILLTIDE_SERVICE(ProcessService, process, registerProcess, m_process, "process")
QUILLTIDE_SERVICE(VaultService, vault, registerVault, m_vault, "vault")
QUILLTIDE_SERVICE(SecretStoreService, secretStore, registerSecretStore, m_secretStore,
                  "secret store")
QUILLTIDE_SERVICE(AutostartService, autostart, registerAutostart, m_autostart, "start-at-login")
QUILLTIDE_SERVICE(WindowControl, window, registerWindow, m_window, "window")
QUILLTIDE_SERVICE(RemoteDesktopService, remoteDesktop, registerRemoteDesktop, m_remoteDesktop,
                  "remote desktop")
QUILLTIDE_SERVICE(ToplevelService, toplevels, registerToplevels, m_toplevels, "window list")

#undef QUILLTIDE_SERVICE

} // namespace quilltide

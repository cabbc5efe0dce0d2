/*
 * Builds one set of host services out of fakes plus the real HTTP and file system services. Each
 * fake is created here, its raw pointer is stored for the accessors, and ownership then moves into
 * m_services. The accessors' references therefore last only as long as m_services keeps those
 * objects. One FileSystemScope is shared by the dialogs and the file system service.
 */
#include "fakehostservices.h"

#include "host/http/qthttpservice.h"
#include "host/permissions/httpallowlist.h"
#include "host/system/localfilesystemservice.h"

namespace quilltide::test {

namespace {

// Must run before `owned` is moved into a register call, since a moved-from unique_ptr would give
// null here.
template <typename T> T *keep(std::unique_ptr<T> &owned, T *&raw) {
    raw = owned.get();
    return raw;
}

} // namespace

FakeHostServices::FakeHostServices(const QString &dataDir)
    : m_fileScope(std::make_shared<FileSystemScope>(dataDir, QString())) {
    auto shell = std::make_unique<FakeShellService>();
    auto clipboard = std::make_unique<FakeClipboardService>();
    auto dialogs = std::make_unique<FakeDialogService>();
    auto urlOpener = std::make_unique<FakeUrlOpener>();
    auto osInfo = std::make_unique<FakeOsInfo>();
    auto window = std::make_unique<FakeWindowControl>();
    auto process = std::make_unique<FakeProcessService>();
    auto shortcuts = std::make_unique<FakeGlobalShortcutService>();
    auto remoteDesktop = std::make_unique<FakeRemoteDesktopService>();
    keep(shell, m_shell);
    keep(clipboard, m_clipboard);
    keep(dialogs, m_dialogs);
    // The same scope goes to LocalFileSystemService below, so a path picked in a fake dialog is
    // granted in the scope that service was given.
    m_dialogs->scope = m_fileScope;
    keep(urlOpener, m_urlOpener);
    keep(osInfo, m_osInfo);
    keep(window, m_window);
    keep(process, m_process);
    keep(shortcuts, m_shortcuts);
    keep(remoteDesktop, m_remoteDesktop);

    m_services.registerGlobalShortcut(std::move(shortcuts));
    m_services.registerHttp(std::make_unique<QtHttpService>(HttpAllowList::fromBuildConfig()));
    m_services.registerClipboard(std::move(clipboard));
    m_services.registerUrlOpener(std::move(urlOpener));
    m_services.registerOsInfo(std::move(osInfo));
    m_services.registerShell(std::move(shell));
    m_services.registerFileSystem(std::make_unique<LocalFileSystemService>(m_fileScope));
    m_services.registerDialogs(std::move(dialogs));
    m_services.registerProcess(std::move(process));
    m_services.registerWindow(std::move(window));
    m_services.registerRemoteDesktop(std::move(remoteDesktop));
}

} // namespace quilltide::test

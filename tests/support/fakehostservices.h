#pragma once

#include "fakeclipboardservice.h"
#include "fakedialogservice.h"
#include "fakeglobalshortcutservice.h"
#include "fakeosinfo.h"
#include "fakeprocessservice.h"
#include "fakeremotedesktopservice.h"
#include "fakeshellservice.h"
#include "fakeurlopener.h"
#include "fakewindowcontrol.h"

#include "host/hostservices.h"
#include "host/permissions/filesystemscope.h"

#include <memory>

namespace quilltide::test {

// HostServices for application-layer tests: the real HTTP service (its allow-list admits the
// loopback test server) and the real file system limited to `dataDir`; recording fakes for
// the clipboard, dialogs, URL opener, OS information, shell, window, process, global
// shortcuts and the remote desktop keyboard. Database, vault, start-at-login and updater are left
// for each test to register.
class FakeHostServices final {
public:
    explicit FakeHostServices(const QString &dataDir);

    HostServices &services() { return m_services; }

    FakeShellService &shell() { return *m_shell; }
    FakeClipboardService &clipboard() { return *m_clipboard; }
    FakeDialogService &dialogs() { return *m_dialogs; }
    FakeUrlOpener &urlOpener() { return *m_urlOpener; }
    FakeOsInfo &osInfo() { return *m_osInfo; }
    FakeWindowControl &window() { return *m_window; }
    FakeProcessService &process() { return *m_process; }
    FakeGlobalShortcutService &shortcuts() { return *m_shortcuts; }
    FakeRemoteDesktopService &remoteDesktop() { return *m_remoteDesktop; }
    FileSystemScope &fileScope() { return *m_fileScope; }

private:
    HostServices m_services;
    std::shared_ptr<FileSystemScope> m_fileScope;
    FakeShellService *m_shell;
    FakeClipboardService *m_clipboard;
    FakeDialogService *m_dialogs;
    FakeUrlOpener *m_urlOpener;
    FakeOsInfo *m_osInfo;
    FakeWindowControl *m_window;
    FakeProcessService *m_process;
    FakeGlobalShortcutService *m_shortcuts;
    FakeRemoteDesktopService *m_remoteDesktop;
};

} // namespace quilltide::test

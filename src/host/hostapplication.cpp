#include "host/hostapplication.h"

#include "host/appidentity.h"
#include "host/desktop/applicationprocessservice.h"
#include "host/desktop/desktopurlopener.h"
#include "host/desktop/localfilesystemservice.h"
#include "host/desktop/mainwindowcontrol.h"
#include "host/desktop/processshellservice.h"
#include "host/desktop/qtclipboardservice.h"
#include "host/desktop/qtdialogservice.h"
#include "host/desktop/systemosinfo.h"
#include "host/error.h"
#include "host/http/qthttpservice.h"
#include "host/logging.h"
#include "host/mainwindow.h"
#include "host/permissions/filesystemscope.h"
#include "host/permissions/httpallowlist.h"
#include "host/permissions/shellscope.h"
#include "host/privatefolder.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace quilltide {

HostApplication::HostApplication(ServiceFactories factories)
    : m_factories(std::move(factories))
    , m_resolvedDataDir(DataPaths::resolveDataDir()) {}

HostApplication::~HostApplication() {
    Logging::closeLogFile();
}

void HostApplication::registerServices() {
    // The scopes need the data folder's path; when it cannot be resolved they grant no data
    // folder, and the setup step ends start-up before anything could use them.
    const QString dataDir = m_resolvedDataDir.value_or(QString());
    const QString vaultPath = dataDir.isEmpty() ? QString() : DataPaths(dataDir).vaultFile();
    m_fileScope = std::make_shared<FileSystemScope>(
        dataDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));

    if (m_factories.globalShortcut)
        m_services.registerGlobalShortcut(m_factories.globalShortcut());
    if (m_factories.database && m_resolvedDataDir)
        m_services.registerDatabase(m_factories.database(DataPaths(dataDir)));
    m_services.registerHttp(std::make_unique<QtHttpService>(HttpAllowList::fromBuildConfig()));
    m_services.registerClipboard(std::make_unique<QtClipboardService>());
    m_services.registerUrlOpener(std::make_unique<DesktopUrlOpener>());
    m_services.registerOsInfo(std::make_unique<SystemOsInfo>());
    m_services.registerShell(std::make_unique<ProcessShellService>(ShellScope(vaultPath)));
    m_services.registerFileSystem(std::make_unique<LocalFileSystemService>(m_fileScope));
    // The dialogs are parented to the window once it exists; see createWindow().
    if (m_factories.updater)
        m_services.registerUpdater(m_factories.updater(m_services));
    m_services.registerProcess(std::make_unique<ApplicationProcessService>());
}

MainWindow &HostApplication::createWindow() {
    m_window = std::make_unique<MainWindow>();
    m_services.registerDialogs(std::make_unique<QtDialogService>(m_window.get(), m_fileScope));
    m_services.registerWindow(std::make_unique<MainWindowControl>(m_window.get()));
    return *m_window;
}

void HostApplication::runSetupStep() {
    if (!m_resolvedDataDir)
        throw Error(QStringLiteral("could not resolve app local data path"));
    if (!PrivateFolder::prepare(*m_resolvedDataDir))
        throw Error(QStringLiteral("failed to create app local data directory"));
    m_paths.emplace(*m_resolvedDataDir);
    if (!Logging::openLogFile(m_paths->logFile()))
        qCWarning(lcHost) << "could not open the log file" << m_paths->logFile();

    if (m_factories.vault)
        m_services.registerVault(m_factories.vault(m_paths->saltFile()));
    if (m_factories.secretStore)
        m_services.registerSecretStore(m_factories.secretStore());
    if (m_factories.autostart)
        m_services.registerAutostart(m_factories.autostart({identity::productName(), {}}));
}

int HostApplication::run(const ContentFactory &createContent) {
    try {
        registerServices();
        MainWindow &window = createWindow();
        window.show();
        runSetupStep();
        if (createContent)
            window.setContent(createContent(m_services, m_commands, *m_paths));
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "error while running the application: %s\n", error.what());
        return 1;
    }
    return QApplication::exec();
}

} // namespace quilltide

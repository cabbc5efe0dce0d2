/*
 * Builds the part of the host that needs no display, in two phases that share the data folder path
 * resolved in the constructor. registerServices() creates the scopes and the services that can
 * exist before the folder does. runSetupStep() then prepares the folder, opens the log and adds
 * the vault, secret store and autostart services. A folder that cannot be resolved is tolerated in
 * the first phase and ends start-up in the second.
 */
#include "host/hostcore.h"

#include "host/appidentity.h"
#include "host/error.h"
#include "host/globalshortcutservice.h"
#include "host/http/qthttpservice.h"
#include "host/logging.h"
#include "host/permissions/filesystemscope.h"
#include "host/permissions/httpallowlist.h"
#include "host/permissions/shellscope.h"
#include "host/privatefolder.h"
#include "host/system/applicationprocessservice.h"
#include "host/system/localfilesystemservice.h"
#include "host/system/processshellservice.h"
#include "host/system/systemosinfo.h"

#include <QStandardPaths>

namespace quilltide {

HostCore::HostCore(ServiceFactories factories)
    : m_factories(std::move(factories))
    , m_resolvedDataDir(DataPaths::resolveDataDir()) {}

// The body runs before the members are destroyed, so the log file is already closed when the
// services go.
HostCore::~HostCore() {
    Logging::closeLogFile();
}

void HostCore::registerServices() {
    // The scopes need the data folder's path; when it cannot be resolved they grant no data
    // folder, and the setup step ends start-up before anything could use them.
    const QString dataDir = m_resolvedDataDir.value_or(QString());
    const QString vaultPath = dataDir.isEmpty() ? QString() : DataPaths(dataDir).vaultFile();
    m_fileScope = std::make_shared<FileSystemScope>(
        dataDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));

    // An empty factory leaves its service unregistered, and asking for it later throws.
    if (m_factories.globalShortcut)
        m_services.registerGlobalShortcut(m_factories.globalShortcut());
    // The factory runs before runSetupStep() prepares the folder, so the folder may not exist yet.
    // Without a resolved path there is no database service at all.
    if (m_factories.database && m_resolvedDataDir)
        m_services.registerDatabase(m_factories.database(DataPaths(dataDir)));
    m_services.registerHttp(std::make_unique<QtHttpService>(HttpAllowList::fromBuildConfig()));
    m_services.registerOsInfo(std::make_unique<SystemOsInfo>());
    m_services.registerShell(std::make_unique<ProcessShellService>(ShellScope(vaultPath)));
    m_services.registerFileSystem(std::make_unique<LocalFileSystemService>(m_fileScope));
    // The updater's factory receives the registry as filled so far: the HTTP service is there, the
    // process service is not.
    if (m_factories.updater)
        m_services.registerUpdater(m_factories.updater(m_services));
    m_services.registerProcess(std::make_unique<ApplicationProcessService>());
}

void HostCore::runSetupStep() {
    if (!m_resolvedDataDir)
        throw Error(QStringLiteral("could not resolve app local data path"));
    if (!PrivateFolder::prepare(*m_resolvedDataDir))
        throw Error(QStringLiteral("failed to create app local data directory"));
    // Set only once the folder is ready, so a filled paths() means that preparation succeeded.
    m_paths.emplace(*m_resolvedDataDir);
    // A missing log file is only a warning; start-up goes on.
    if (!Logging::openLogFile(m_paths->logFile()))
        qCWarning(lcHost) << "could not open the log file" << m_paths->logFile();
    // Chosen when the services were registered, before there was a log file to say so in.
    if (m_services.hasGlobalShortcut())
        qCInfo(lcHost).noquote() << "Global shortcuts go through"
                                 << m_services.globalShortcut().routeDescription();

    // The vault waits for this step because its salt file's path comes from m_paths.
    if (m_factories.vault)
        m_services.registerVault(m_factories.vault(m_paths->saltFile()));
    if (m_factories.secretStore)
        m_services.registerSecretStore(m_factories.secretStore());
    if (m_factories.autostart)
        m_services.registerAutostart(m_factories.autostart({identity::productName(), {}}));
}

} // namespace quilltide

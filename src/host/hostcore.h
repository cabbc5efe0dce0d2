#pragma once

#include "host/autostartservice.h"
#include "host/datapaths.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "host/vaultservice.h"

#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class FileSystemScope;

// Services whose implementations are chosen by the layers above the host; each factory may be
// empty, and a factory that throws Error stops start-up with that error.
struct ServiceFactories {
    std::function<std::unique_ptr<GlobalShortcutService>()> globalShortcut;
    std::function<std::unique_ptr<DatabaseService>(const DataPaths &)> database;
    std::function<std::unique_ptr<UpdaterService>(HostServices &)> updater;
    // Called in the setup step with the salt file's path.
    std::function<std::unique_ptr<VaultService>(const QString &saltPath)> vault;
    // The desktop keyring that keeps the vault's pass phrase; without it the built-in one serves.
    std::function<std::unique_ptr<SecretStoreService>()> secretStore;
    std::function<std::unique_ptr<AutostartService>(const AutostartConfig &)> autostart;
};

// The host without a display: the data folder, the log, the permission scopes and every
// service that works without one. The command line runs on it alone; the window adds its own.
class HostCore final {
public:
    explicit HostCore(ServiceFactories factories = {});
    ~HostCore();

    void registerServices();
    // Resolves and creates the data folder, opens the log file, registers the vault and
    // start-at-login services. Throws Error with the message that ends start-up.
    void runSetupStep();

    HostServices &services() { return m_services; }
    HostCommands &commands() { return m_commands; }
    const std::optional<DataPaths> &paths() const { return m_paths; }
    const std::shared_ptr<FileSystemScope> &fileScope() const { return m_fileScope; }

private:
    ServiceFactories m_factories;
    HostServices m_services;
    HostCommands m_commands;
    std::optional<QString> m_resolvedDataDir;
    std::optional<DataPaths> m_paths;
    std::shared_ptr<FileSystemScope> m_fileScope;
};

} // namespace quilltide

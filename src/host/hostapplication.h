#pragma once

#include "host/autostartservice.h"
#include "host/datapaths.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "host/vaultservice.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class MainWindow;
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

// Builds the content of the window once every service is registered.
using ContentFactory = std::function<QWidget *(HostServices &, HostCommands &, const DataPaths &)>;

// The native host: registers the services in their fixed order, creates the window `main`,
// runs the one-time setup step and then the event loop.
class HostApplication final {
public:
    explicit HostApplication(ServiceFactories factories = {});
    ~HostApplication();

    // Returns the process exit code.
    int run(const ContentFactory &createContent);

    // The steps of run(), exposed so tests can drive them without an event loop.
    void registerServices();
    // Creates the window; returns it (owned by the host).
    MainWindow &createWindow();
    // Resolves and creates the data folder, opens the log file, registers the vault and
    // start-at-login services. Throws Error with the message that ends start-up.
    void runSetupStep();

    HostServices &services() { return m_services; }
    HostCommands &commands() { return m_commands; }
    const std::optional<DataPaths> &paths() const { return m_paths; }

private:
    ServiceFactories m_factories;
    HostServices m_services;
    HostCommands m_commands;
    std::optional<QString> m_resolvedDataDir;
    std::optional<DataPaths> m_paths;
    std::shared_ptr<FileSystemScope> m_fileScope;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace quilltide

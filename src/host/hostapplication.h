#pragma once

#include "host/hostcore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class MainWindow;

// Builds the content of the window once every service is registered.
// `parent` is the window the content goes into: built there, it is styled once, not again when
// it moves in.
using ContentFactory =
    std::function<QWidget *(HostServices &, HostCommands &, const DataPaths &, QWidget *parent)>;

// The native host: registers the services in their fixed order, creates the window `main`,
// runs the one-time setup step and then the event loop.
class HostApplication final {
public:
    explicit HostApplication(ServiceFactories factories = {});
    ~HostApplication();

    // When the window appears: at once, or when the content shows it (a capture started
    // from the command line reads the selection before any window of ours takes the focus).
    enum class Showing { atOnce, byContent };

    // Returns the process exit code.
    int run(const ContentFactory &createContent, Showing showing = Showing::atOnce);

    // The steps of run(), exposed so tests can drive them without an event loop.
    void registerServices();
    // Creates the window; returns it (owned by the host).
    MainWindow &createWindow();
    // Resolves and creates the data folder, opens the log file, registers the vault and
    // start-at-login services. Throws Error with the message that ends start-up.
    void runSetupStep();

    HostServices &services() { return m_core.services(); }
    HostCommands &commands() { return m_core.commands(); }
    const std::optional<DataPaths> &paths() const { return m_core.paths(); }

private:
    HostCore m_core;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace quilltide

#pragma once

#include "host/hostapplication.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quilltide {
class AppStore;
class MainWindowContent;
class WorkspaceView;
} // namespace quilltide

namespace quilltide::test {

// The application as `quilltide` builds it, with its real host services, for tests that drive
// the whole program inside a real display server. A test's own fixture derives from it, does
// whatever must come first (a single-instance claim, the data folder), then calls start().
struct RunningApp {
    std::unique_ptr<HostApplication> host;
    MainWindowContent *content = nullptr;

    RunningApp() = default;
    RunningApp(const RunningApp &) = delete;
    RunningApp &operator=(const RunningApp &) = delete;
    // The content goes with the window, and with it everything it registered.
    virtual ~RunningApp();

    // Registers the services, makes the window (900 x 700; not shown, as `quilltide capture`
    // starts it when no window runs, unless `shown`), runs the set-up step and sets the content.
    void start(ServiceFactories factories, bool shown = true);

    AppStore &store() const;
    WorkspaceView &view() const;
    QStringList toastTitles() const;
    void setHotkey(bool enabled, const QString &combination);
};

} // namespace quilltide::test

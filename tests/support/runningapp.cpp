/*
 * Builds the whole application for a test and offers short ways to its store, workspace view,
 * toasts and hotkey setting. start() fills host first and content last; the helpers all go through
 * content, so call them only after it.
 */
#include "runningapp.h"

#include "host/mainwindow.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"

namespace quilltide::test {

RunningApp::~RunningApp() {
    host.reset();
}

void RunningApp::start(ServiceFactories factories, bool shown) {
    host = std::make_unique<HostApplication>(std::move(factories));
    host->registerServices();
    MainWindow &window = host->createWindow();
    window.resize(900, 700);
    if (shown)
        window.show();
    host->runSetupStep();
    // A plain pointer kept for the helpers below: the window it is handed to owns the content.
    content = new MainWindowContent(host->services(), host->commands(), *host->paths());
    window.setContent(content);
}

AppStore &RunningApp::store() const {
    return content->core().store();
}

WorkspaceView &RunningApp::view() const {
    return *content->workspaceView();
}

QStringList RunningApp::toastTitles() const {
    QStringList titles;
    for (const Toast *toast : content->toaster()->toasts())
        titles << toast->title();
    return titles;
}

void RunningApp::setHotkey(bool enabled, const QString &combination) {
    store().updateSettings([&](AppSettings &settings) {
        settings.globalHotkey = {enabled, combination};
    });
}

} // namespace quilltide::test

/*
 * Starts the windowed program and turns start-up failures into exit code 1. run() goes through a
 * fixed sequence: services that need no window, then the window with the two services that need
 * its pointer, then the setup step, the content and the event loop. The services live in m_core,
 * so content built by the factory reaches them through the same registry.
 */
#include "host/hostapplication.h"

#include "host/error.h"
#include "host/mainwindow.h"
#include "host/remotedesktop/portalremotedesktopservice.h"
#include "host/system/desktopurlopener.h"
#include "host/system/mainwindowcontrol.h"
#include "host/system/qtclipboardservice.h"
#include "host/system/qtdialogservice.h"
#include "host/wayland/waylandtoplevelservice.h"

#include <QApplication>

#include <cstdio>

namespace quilltide {

HostApplication::HostApplication(ServiceFactories factories)
    : m_core(std::move(factories)) {}

// Members go in reverse order of declaration, so the window and its content are destroyed while
// m_core and its services still exist.
HostApplication::~HostApplication() = default;

void HostApplication::registerServices() {
    m_core.registerServices();
    m_core.services().registerClipboard(std::make_unique<QtClipboardService>());
    m_core.services().registerUrlOpener(std::make_unique<DesktopUrlOpener>());
    // Asks nothing of the desktop until the user's setting sends a paste through it.
    m_core.services().registerRemoteDesktop(
        std::make_unique<PortalRemoteDesktopService>(QDBusConnection::sessionBus()));
    // Connects only when first asked, and only to a Wayland display.
    m_core.services().registerToplevels(std::make_unique<WaylandToplevelService>());
    // The dialogs are parented to the window once it exists; see createWindow().
}

MainWindow &HostApplication::createWindow() {
    m_window = std::make_unique<MainWindow>();
    // registerServices() must have run by now, since the file scope is null until it creates one.
    m_core.services().registerDialogs(
        std::make_unique<QtDialogService>(m_window.get(), m_core.fileScope()));
    m_core.services().registerWindow(std::make_unique<MainWindowControl>(m_window.get()));
    return *m_window;
}

void HostApplication::runSetupStep() {
    m_core.runSetupStep();
}

int HostApplication::run(const ContentFactory &createContent, Showing showing) {
    try {
        registerServices();
        MainWindow &window = createWindow();
        if (showing == Showing::atOnce)
            window.show();
        // Fills paths(), which is dereferenced for the content below, so it cannot move after that
        // call.
        runSetupStep();
        if (createContent)
            window.setContent(createContent(services(), commands(), *paths(), &window));
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "error while running the application: %s\n", error.what());
        return 1;
    }
    // Outside the try block: an exception thrown once the loop runs is not turned into an exit
    // code here.
    return QApplication::exec();
}

} // namespace quilltide

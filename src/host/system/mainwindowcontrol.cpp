#include "host/system/mainwindowcontrol.h"

#include "host/error.h"
#include "host/nextsignal.h"
#include "host/system/x11windowactivation.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace quilltide {

MainWindowControl::MainWindowControl(QWidget *window)
    : m_window(window) {}

QWidget &MainWindowControl::window() const {
    if (!m_window)
        throw Error(QStringLiteral("The window is gone"));
    return *m_window;
}

QCoro::Task<> MainWindowControl::unminimize() {
    QWidget &target = window();
    if (target.isMinimized())
        target.setWindowState((target.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target.show();
    co_return;
}

QCoro::Task<> MainWindowControl::setFocus() {
    QWidget &target = window();
    target.raise();
    // Wayland grants focus only for a token from whoever the user acted on (the launcher, the
    // key binding): Qt's shell integration makes the xdg-activation request with the token it
    // finds in XDG_ACTIVATION_TOKEN, and takes it out again.
    const QString token = std::exchange(m_activationToken, QString());
    if (!token.isEmpty() && QGuiApplication::platformName() == QLatin1StringView("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    target.activateWindow();
    if (!token.isEmpty())
        qunsetenv("XDG_ACTIVATION_TOKEN");
    // A window manager may refuse the application's own request when another program is in
    // front, which is exactly the case after a global hotkey.
    X11WindowActivation::activate(target);
    co_return;
}

QCoro::Task<QRect> MainWindowControl::geometry() {
    co_return window().geometry();
}

QCoro::Task<bool> MainWindowControl::isMinimized() {
    co_return window().isMinimized();
}

QCoro::Task<bool> MainWindowControl::stepAside() {
    using namespace std::chrono_literals;
    const auto active = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    if (active())
        window().showMinimized();
    // The desktop passes the keyboard on a moment after the window goes.
    for (int attempt = 0; attempt < 20 && active(); ++attempt) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->start(50ms);
        co_await nextSignal(timer.get(), &QTimer::timeout);
    }
    co_return !active();
}

bool MainWindowControl::isOwnWindow(const QString &nativeId) const {
    bool valid = false;
    const qulonglong id = nativeId.toULongLong(&valid);
    if (!valid || id == 0)
        return false;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    // Only windows that exist on the screen: asking another for its id would create it.
    return std::any_of(windows.cbegin(), windows.cend(), [id](QWindow *window) {
        return window->handle() != nullptr && static_cast<qulonglong>(window->winId()) == id;
    });
}

} // namespace quilltide

#include "desktop/hotkeycapture.h"

#include "desktop/delay.h"
#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "refine/toastsink.h"

#include <QPointer>

namespace quilltide {

namespace {

constexpr std::chrono::milliseconds kModifierPoll{20};

QString platformOf(HostServices &services) {
    try {
        return services.osInfo().platform();
    } catch (const Error &) {
        return QStringLiteral("linux");
    }
}

} // namespace

HotkeyCapture::HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver,
                             QObject *parent)
    : HotkeyCapture(services, toasts, std::move(handOver), Options(), parent) {}

HotkeyCapture::HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver,
                             Options options, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_toasts(toasts)
    , m_handOver(std::move(handOver))
    , m_options(options) {}

QString HotkeyCapture::copyFailureMessage(const QString &platform) {
    if (platform == QLatin1StringView("linux"))
        return QStringLiteral(
            "xdotool is required for this feature on Linux. Please install it: sudo apt install "
            "xdotool");
    if (platform == QLatin1StringView("macos"))
        return QStringLiteral(
            "Accessibility permissions required. Please grant permissions in System Preferences "
            "> Security & Privacy > Privacy > Accessibility");
    return QStringLiteral("Failed to capture text. Please try again.");
}

QCoro::Task<CaptureOrigin> HotkeyCapture::activeWindow() {
    CaptureOrigin origin;
    // Only a convenience for sending back: any failure just leaves it empty.
    try {
        // Argument lists are built first: gcc 12 miscompiles braced lists inside co_await.
        const QStringList activeArguments{QStringLiteral("getactivewindow")};
        const ShellOutput active =
            co_await m_services.shell().run(QStringLiteral("xdotool"), activeArguments);
        const QString id = QString::fromUtf8(active.stdoutBytes).trimmed();
        if (active.code != 0 || id.isEmpty())
            co_return origin;
        // The hotkey pressed over our own window: there is no other application to go back to.
        if (m_services.window().isOwnWindow(id))
            co_return origin;
        const QStringList nameArguments{QStringLiteral("getwindowname"), id};
        const ShellOutput name =
            co_await m_services.shell().run(QStringLiteral("xdotool"), nameArguments);
        origin.windowId = id;
        if (name.code == 0)
            origin.title = QString::fromUtf8(name.stdoutBytes).trimmed();
    } catch (const Error &error) {
        qCDebug(lcDesktop).noquote() << "No active window for the capture:" << error.message();
    }
    co_return origin;
}

QCoro::Task<> HotkeyCapture::waitForModifiersUp() {
    QPointer<HotkeyCapture> self(this);
    GlobalShortcutService *shortcuts = nullptr;
    try {
        shortcuts = &m_services.globalShortcut();
    } catch (const Error &) {
        co_return;
    }
    for (auto waited = std::chrono::milliseconds(0);
         self && waited < m_options.modifierWait && shortcuts->modifiersHeld();
         waited += kModifierPoll)
        co_await delay(kModifierPoll);
}

QCoro::Task<> HotkeyCapture::simulateCopy(const QString &platform) {
    QString program;
    QStringList arguments;
    if (platform == QLatin1StringView("linux")) {
        program = QStringLiteral("xdotool");
        arguments = {QStringLiteral("key"), QStringLiteral("ctrl+c")};
    } else if (platform == QLatin1StringView("macos")) {
        program = QStringLiteral("osascript");
        arguments = {
            QStringLiteral("-e"),
            QStringLiteral(
                "tell application \"System Events\" to keystroke \"c\" using command down")};
    } else if (platform == QLatin1StringView("windows")) {
        program = QStringLiteral("powershell");
        arguments = {QStringLiteral("-Command"),
                     QStringLiteral("Add-Type -AssemblyName System.Windows.Forms; "
                                    "[System.Windows.Forms.SendKeys]::SendWait(\"^c\")")};
    } else {
        co_return;
    }
    co_await m_services.shell().run(program, arguments);
}

QCoro::Task<> HotkeyCapture::run() {
    QPointer<HotkeyCapture> self(this);
    // Everything a run needs after its first wait is copied, so a run outlives nothing.
    HostServices &services = m_services;
    ToastSink *toasts = m_toasts;
    const Options options = m_options;
    const QString platform = platformOf(services);
    const auto toast = [&](ToastKind kind, const QString &title) {
        if (self && toasts)
            toasts->showToast(kind, title, QString(), 0);
    };
    try {
        CaptureOrigin origin;
        QString text;
        if (options.primarySelection) {
            ShellOutput selection;
            try {
                const QStringList arguments{QStringLiteral("--primary"),
                                            QStringLiteral("--no-newline")};
                selection = co_await services.shell().run(QStringLiteral("wl-paste"), arguments);
            } catch (const Error &error) {
                qCWarning(lcDesktop).noquote() << "Failed to simulate copy:" << error.message();
                toast(ToastKind::Error,
                      QStringLiteral("wl-clipboard is required for this feature on Wayland. "
                                     "Please install it: sudo apt install wl-clipboard"));
                throw;
            }
            // wl-paste ends with an error when nothing is selected: that is a blank text.
            if (selection.code == 0)
                text = QString::fromUtf8(selection.stdoutBytes);
        } else {
            if (platform == QLatin1StringView("linux"))
                origin = co_await activeWindow();
            if (!self)
                co_return;
            co_await waitForModifiersUp();
            if (!self)
                co_return;
            try {
                co_await simulateCopy(platform);
            } catch (const Error &error) {
                qCWarning(lcDesktop).noquote() << "Failed to simulate copy:" << error.message();
                toast(ToastKind::Error, copyFailureMessage(platform));
                throw;
            }
            co_await delay(options.copyDelay);
            text = co_await services.clipboard().readText();
        }
        if (!self)
            co_return;
        // NUL characters (binary data in a selection) cut the text short further on: only
        // they go, the text around them stays.
        text.remove(QChar(u'\0'));
        if (text.trimmed().isEmpty()) {
            toast(ToastKind::Info, QStringLiteral("No text selected"));
            co_return;
        }
        try {
            co_await services.window().unminimize();
            co_await services.window().setFocus();
        } catch (const Error &error) {
            qCWarning(lcDesktop).noquote() << "Failed to bring window to front:" << error.message();
        }
        if (!self)
            co_return;
        m_handOver(text, origin);
        co_await delay(options.successToastDelay);
        toast(ToastKind::Success, QStringLiteral("Text pasted to input prompt"));
    } catch (const Error &error) {
        qCWarning(lcDesktop).noquote() << "Global hotkey handler error:" << error.message();
    }
}

} // namespace quilltide

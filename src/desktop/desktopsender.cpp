#include "desktop/desktopsender.h"

#include "desktop/delay.h"
#include "desktop/desktopplatform.h"
#include "desktop/pastescripts.h"
#include "desktop/sendtargettable.h"
#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

namespace quilltide {

namespace {

using namespace std::chrono_literals;

// The host's error texts may be empty; the user still needs to see something.
QString orUnknown(const QString &message) {
    return message.isEmpty() ? QStringLiteral("Unknown error") : message;
}

QCoro::Task<> writeClipboard(HostServices *services, QString text) {
    auto write = services->clipboard().writeText(std::move(text));
    co_await std::move(write);
}

QCoro::Task<> run(HostServices *services, QString program, QStringList arguments) {
    auto command = services->shell().run(std::move(program), std::move(arguments));
    co_await std::move(command);
}

SendResult sendOutsideHost(const QString &text) {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !QGuiApplication::clipboard())
        return {false, QStringLiteral("Failed to copy to clipboard")};
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return {true, QStringLiteral("Copied to clipboard")};
}

QCoro::Task<SendResult> pasteIntoApplication(HostServices *services, QString text,
                                             QString activationName, QString displayName) {
    try {
        const DesktopPlatform platform = PlatformDetection::detect(services);
        auto write = writeClipboard(services, std::move(text));
        co_await std::move(write);
        switch (platform) {
        case DesktopPlatform::MacOS: {
            auto script = run(services, QStringLiteral("osascript"),
                              {QStringLiteral("-e"), PasteScripts::macOS(activationName)});
            co_await std::move(script);
            break;
        }
        case DesktopPlatform::Windows: {
            auto script = run(services, QStringLiteral("powershell"),
                              {QStringLiteral("-Command"), PasteScripts::windows(activationName)});
            co_await std::move(script);
            break;
        }
        case DesktopPlatform::Linux: {
            auto activate = run(services, QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--name"), activationName,
                                 QStringLiteral("windowactivate"), QStringLiteral("--sync")});
            co_await std::move(activate);
            // Give the window manager time to hand over focus before the keystroke.
            auto settle = delay(200ms);
            co_await std::move(settle);
            auto paste = run(services, QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QStringLiteral("ctrl+v")});
            co_await std::move(paste);
            break;
        }
        }
    } catch (const Error &error) {
        co_return SendResult{false,
                             QStringLiteral("Failed to send: ") + orUnknown(error.message())};
    }
    // Exit codes are not looked at: a missing application still counts as sent.
    co_return SendResult{true, QStringLiteral("Sent to ") + displayName};
}

QCoro::Task<SendResult> pasteIntoTerminal(HostServices *services, QString text) {
    DesktopPlatform platform = DesktopPlatform::Linux;
    try {
        platform = PlatformDetection::detect(services);
        auto write = writeClipboard(services, std::move(text));
        co_await std::move(write);
        if (platform == DesktopPlatform::MacOS) {
            auto script =
                run(services, QStringLiteral("osascript"),
                    {QStringLiteral("-e"), PasteScripts::macOS(QStringLiteral("Terminal"))});
            co_await std::move(script);
            co_return SendResult{true, QStringLiteral("Sent to Terminal")};
        }
    } catch (const Error &error) {
        co_return SendResult{false, QStringLiteral("Failed: ") + orUnknown(error.message())};
    }

    if (platform == DesktopPlatform::Linux) {
        for (const QString &terminal : DesktopSender::linuxTerminals()) {
            try {
                auto activate = run(services, QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--name"), terminal,
                                     QStringLiteral("windowactivate"), QStringLiteral("--sync")});
                co_await std::move(activate);
                auto settle = delay(100ms);
                co_await std::move(settle);
                auto paste = run(services, QStringLiteral("xdotool"),
                                 {QStringLiteral("key"), QStringLiteral("ctrl+shift+v")});
                co_await std::move(paste);
                co_return SendResult{true, QStringLiteral("Sent to ") + terminal};
            } catch (const Error &error) {
                qCDebug(lcDesktop).noquote()
                    << "Terminal" << terminal << "not reached:" << error.message();
            }
        }
    }
    co_return SendResult{true, QStringLiteral("Copied to clipboard. Paste in terminal.")};
}

QCoro::Task<SendResult> sendInsideHost(HostServices *services, QString text, QString targetId) {
    const SendTarget *target = SendTargetTable::find(targetId);
    const SendMethod method = target ? target->method : SendMethod::Clipboard;
    switch (method) {
    case SendMethod::Clipboard: {
        // Not caught: the caller sees a failed write as a failure, not as a message.
        auto write = writeClipboard(services, std::move(text));
        co_await std::move(write);
        co_return SendResult{true, QStringLiteral("Copied to clipboard")};
    }
    case SendMethod::PasteIntoApplication: {
        auto paste =
            pasteIntoApplication(services, std::move(text), target->activationName, target->name);
        co_return co_await std::move(paste);
    }
    case SendMethod::ClipboardWithInstruction:
        try {
            auto write = writeClipboard(services, std::move(text));
            co_await std::move(write);
        } catch (const Error &error) {
            co_return SendResult{false, QStringLiteral("Failed: ") + orUnknown(error.message())};
        }
        co_return SendResult{
            true, QStringLiteral("Copied to clipboard. Switch to browser and paste (Ctrl/Cmd+V)")};
    case SendMethod::PasteIntoTerminal: {
        auto paste = pasteIntoTerminal(services, std::move(text));
        co_return co_await std::move(paste);
    }
    }
    co_return SendResult{};
}

QCoro::Task<SendResult> sendText(HostServices *services, QString text, QString targetId) {
    // Outside the host the target is not looked at: all we can reach is our own clipboard.
    if (!services)
        co_return sendOutsideHost(text);
    auto send = sendInsideHost(services, std::move(text), std::move(targetId));
    co_return co_await std::move(send);
}

} // namespace

DesktopSender::DesktopSender(HostServices *services)
    : m_services(services) {}

QCoro::Task<SendResult> DesktopSender::sendToTarget(QString text, QString targetId) const {
    return sendText(m_services, std::move(text), std::move(targetId));
}

const QStringList &DesktopSender::linuxTerminals() {
    static const QStringList names{QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
                                   QStringLiteral("xfce4-terminal"), QStringLiteral("terminator"),
                                   QStringLiteral("alacritty"),      QStringLiteral("kitty")};
    return names;
}

} // namespace quilltide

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

QCoro::Task<ShellOutput> run(HostServices *services, QString program, QStringList arguments) {
    auto command = services->shell().run(std::move(program), std::move(arguments));
    co_return co_await std::move(command);
}

// A program that ran but did not end with exit code 0 (or was ended by a signal).
bool failed(const ShellOutput &output) {
    return output.code.value_or(-1) != 0;
}

// What a refused keystroke said about itself, for the status line.
QString complaint(const ShellOutput &output) {
    const QString said = QString::fromUtf8(output.stderrBytes).trimmed();
    return orUnknown(said.section(QLatin1Char('\n'), 0, 0));
}

// The text stays on the clipboard, so the user can still paste it by hand.
SendResult notOpen(const QString &displayName) {
    return {false, QStringLiteral("Failed to send: ") + displayName +
                       QStringLiteral(" is not open \u2014 copied to clipboard")};
}

// X window ids as xdotool prints them: a decimal number. Anything else is not handed to it, so
// a stored value can never turn into an option.
bool isWindowId(const QString &id) {
    if (id.isEmpty() || id.size() > 10)
        return false;
    for (const QChar c : id) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Waits for the window manager to hand over the focus, then presses Ctrl+V. Answers the
// failure when the keystroke was refused.
QCoro::Task<std::optional<SendResult>> pressPaste(HostServices *services) {
    auto settle = delay(200ms);
    co_await std::move(settle);
    auto paste =
        run(services, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    const ShellOutput pasted = co_await std::move(paste);
    if (failed(pasted))
        co_return SendResult{false, QStringLiteral("Failed to send: ") + complaint(pasted)};
    co_return std::nullopt;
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
            // No matching window: pressing the keystroke now would paste into whatever window
            // has the focus.
            if (failed(co_await std::move(activate)))
                co_return notOpen(displayName);
            auto paste = pressPaste(services);
            if (auto failure = co_await std::move(paste))
                co_return *failure;
            break;
        }
        }
    } catch (const Error &error) {
        co_return SendResult{false,
                             QStringLiteral("Failed to send: ") + orUnknown(error.message())};
    }
    // The macOS and Windows scripts report nothing useful through their exit codes.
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
                if (failed(co_await std::move(activate)))
                    continue; // no such terminal open
                auto settle = delay(100ms);
                co_await std::move(settle);
                auto paste = run(services, QStringLiteral("xdotool"),
                                 {QStringLiteral("key"), QStringLiteral("ctrl+shift+v")});
                const ShellOutput pasted = co_await std::move(paste);
                if (failed(pasted)) {
                    qCDebug(lcDesktop).noquote()
                        << "Terminal" << terminal << "refused the paste:" << complaint(pasted);
                    continue;
                }
                co_return SendResult{true, QStringLiteral("Sent to ") + terminal};
            } catch (const Error &error) {
                qCDebug(lcDesktop).noquote()
                    << "Terminal" << terminal << "not reached:" << error.message();
            }
        }
    }
    co_return SendResult{true, QStringLiteral("Copied to clipboard. Paste in terminal.")};
}

// Back to the window a capture came from: that exact window, whatever the platform said, since
// only xdotool could have named it.
QCoro::Task<SendResult> pasteIntoWindow(HostServices *services, QString text, QString windowId,
                                        QString title) {
    try {
        auto write = writeClipboard(services, std::move(text));
        co_await std::move(write);
        if (!isWindowId(windowId)) {
            qCWarning(lcDesktop).noquote() << "Not a window id:" << windowId;
            co_return notOpen(title);
        }
        auto activate = run(services, QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
        if (failed(co_await std::move(activate)))
            co_return notOpen(title);
        auto paste = pressPaste(services);
        if (auto failure = co_await std::move(paste))
            co_return *failure;
    } catch (const Error &error) {
        co_return SendResult{false,
                             QStringLiteral("Failed to send: ") + orUnknown(error.message())};
    }
    co_return SendResult{true, QStringLiteral("Sent to ") + title};
}

QCoro::Task<SendResult> sendInsideHost(HostServices *services, QString text,
                                       std::optional<SendTarget> target) {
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
    case SendMethod::PasteIntoWindow: {
        auto paste =
            pasteIntoWindow(services, std::move(text), target->windowId, target->windowTitle);
        co_return co_await std::move(paste);
    }
    }
    co_return SendResult{};
}

QCoro::Task<SendResult> sendText(HostServices *services, QString text,
                                 std::optional<SendTarget> target) {
    // Outside the host the target is not looked at: all we can reach is our own clipboard.
    if (!services)
        co_return sendOutsideHost(text);
    auto send = sendInsideHost(services, std::move(text), std::move(target));
    co_return co_await std::move(send);
}

} // namespace

DesktopSender::DesktopSender(HostServices *services)
    : m_services(services) {}

QCoro::Task<SendResult> DesktopSender::sendToTarget(QString text, QString targetId) const {
    // The target is copied into the task, which must not refer back to this object.
    std::optional<SendTarget> target;
    if (const SendTarget *entry = SendTargetTable::find(targetId))
        target = *entry;
    else if (targetId == SendTargetTable::originTargetId())
        target = originTarget();
    return sendText(m_services, std::move(text), std::move(target));
}

void DesktopSender::setCaptureOrigin(std::optional<CaptureOrigin> origin) {
    if (origin && origin->isEmpty())
        origin.reset();
    m_origin = std::move(origin);
}

std::optional<SendTarget> DesktopSender::originTarget() const {
    if (!m_origin)
        return std::nullopt;
    return SendTargetTable::originTarget(*m_origin);
}

const QStringList &DesktopSender::linuxTerminals() {
    static const QStringList names{QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
                                   QStringLiteral("xfce4-terminal"), QStringLiteral("terminator"),
                                   QStringLiteral("alacritty"),      QStringLiteral("kitty")};
    return names;
}

} // namespace quilltide

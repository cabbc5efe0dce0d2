#include "desktop/desktopsender.h"

#include "desktop/checkedclipboard.h"
#include "desktop/delay.h"
#include "desktop/desktopplatform.h"
#include "desktop/pastescripts.h"
#include "desktop/sendtargettable.h"
#include "desktop/swaytree.h"
#include "desktop/terminaltable.h"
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

// What a send needs to know about where it runs, worked out once.
struct SendContext {
    HostServices *services = nullptr;
    DesktopPlatform platform = DesktopPlatform::Linux;
    DesktopSession session;
    CheckedClipboard::Route clipboard = CheckedClipboard::Route::Service;
    bool keepClipboard = false;
    bool pasteIntoOthers = false;

    // X11 programs reach no Wayland window, and their exit codes prove nothing there.
    bool wayland() const { return platform == DesktopPlatform::Linux && session.wayland; }
    // GNOME and KDE under Wayland, where only the desktop portal's remote keyboard can paste,
    // and only once the user has switched it on.
    bool portalPaste() const {
        return pasteIntoOthers && wayland() && services->hasRemoteDesktop() &&
               (session.desktop == DesktopKind::Gnome || session.desktop == DesktopKind::Kde);
    }
};

// One send's result, and whether keys were pressed in another window (so the user's own
// clipboard may be put back afterwards).
struct Delivery {
    SendResult result;
    bool pasted = false;
};

SendContext contextFor(HostServices *services, bool keepClipboard, bool pasteIntoOthers) {
    SendContext context;
    context.services = services;
    context.platform = PlatformDetection::detect(services);
    context.keepClipboard = keepClipboard;
    context.pasteIntoOthers = pasteIntoOthers;
    if (context.platform == DesktopPlatform::Linux) {
        try {
            context.session = services->osInfo().desktopSession();
        } catch (const Error &) {
            // Without OS information the X11 road, as on every Linux before Wayland.
        }
    }
    context.clipboard = CheckedClipboard::routeFor(context.wayland(), context.session.wlClipboard);
    return context;
}

// Where the app can only copy, it says which keys paste and where.
SendResult copiedWithInstruction(const PasteChord &chord, const QString &where) {
    return {true,
            QStringLiteral("Copied \u2014 press ") + chord.text() + QStringLiteral(" in ") + where};
}

SendResult clipboardRefused() {
    return {false, CheckedClipboard::failureMessage()};
}

// Writes and reads back; false when the clipboard did not take the text. Errors go through.
QCoro::Task<bool> writeChecked(const SendContext &context, QString text) {
    auto write = CheckedClipboard::write(context.services, context.clipboard, std::move(text));
    co_return co_await std::move(write);
}

// The paste keys through the desktop's remote keyboard: the desktop asks the user first when
// there is no session yet; then our window steps aside, so the keyboard goes back to the window
// used before it, and the keys are pressed there. False when any of that is refused.
QCoro::Task<bool> pasteThroughPortal(HostServices *services, PasteChord chord) {
    const QList<quint32> keys = chord.keysyms();
    if (keys.isEmpty()) {
        qCWarning(lcDesktop).noquote() << "No key symbols for" << chord.text();
        co_return false;
    }
    bool steppedAside = false;
    try {
        auto open = services->remoteDesktop().openSession();
        co_await std::move(open);
        steppedAside = true;
        auto aside = services->window().stepAside();
        if (!co_await std::move(aside))
            throw Error(QStringLiteral("the window kept the keyboard"));
        auto press = services->remoteDesktop().pressChord(keys);
        co_await std::move(press);
        co_return true;
    } catch (const Error &error) {
        qCInfo(lcDesktop).noquote() << "No paste through the desktop portal:" << error.message();
    }
    // The message that says what to press instead must be seen.
    if (steppedAside) {
        try {
            auto back = services->window().unminimize();
            co_await std::move(back);
        } catch (const Error &error) {
            qCInfo(lcDesktop).noquote() << "The window did not come back:" << error.message();
        }
    }
    co_return false;
}

QCoro::Task<Delivery> pasteIntoApplication(SendContext context, QString text,
                                           QString activationName, QString displayName) {
    try {
        auto write = writeChecked(context, std::move(text));
        if (!co_await std::move(write))
            co_return Delivery{clipboardRefused()};
        switch (context.platform) {
        case DesktopPlatform::MacOS: {
            auto script = run(context.services, QStringLiteral("osascript"),
                              {QStringLiteral("-e"), PasteScripts::macOS(activationName)});
            co_await std::move(script);
            break;
        }
        case DesktopPlatform::Windows: {
            auto script = run(context.services, QStringLiteral("powershell"),
                              {QStringLiteral("-Command"), PasteScripts::windows(activationName)});
            co_await std::move(script);
            break;
        }
        case DesktopPlatform::Linux: {
            // No window of a named application can be reached on Wayland by its name.
            if (context.portalPaste()) {
                auto paste = pasteThroughPortal(context.services, PasteChord::standard());
                if (co_await std::move(paste))
                    break;
            }
            if (context.wayland())
                co_return Delivery{copiedWithInstruction(PasteChord::standard(), displayName)};
            auto activate = run(context.services, QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--name"), activationName,
                                 QStringLiteral("windowactivate"), QStringLiteral("--sync")});
            // No matching window: pressing the keystroke now would paste into whatever window
            // has the focus.
            if (failed(co_await std::move(activate)))
                co_return Delivery{notOpen(displayName)};
            auto paste = pressPaste(context.services);
            if (auto failure = co_await std::move(paste))
                co_return Delivery{*failure};
            break;
        }
        }
    } catch (const Error &error) {
        co_return Delivery{
            SendResult{false, QStringLiteral("Failed to send: ") + orUnknown(error.message())}};
    }
    // The macOS and Windows scripts report nothing useful through their exit codes.
    co_return Delivery{SendResult{true, QStringLiteral("Sent to ") + displayName}, true};
}

QCoro::Task<Delivery> pasteIntoTerminal(SendContext context, QString text) {
    try {
        auto write = writeChecked(context, std::move(text));
        if (!co_await std::move(write))
            co_return Delivery{clipboardRefused()};
        if (context.platform == DesktopPlatform::MacOS) {
            auto script =
                run(context.services, QStringLiteral("osascript"),
                    {QStringLiteral("-e"), PasteScripts::macOS(QStringLiteral("Terminal"))});
            co_await std::move(script);
            co_return Delivery{SendResult{true, QStringLiteral("Sent to Terminal")}, true};
        }
    } catch (const Error &error) {
        co_return Delivery{
            SendResult{false, QStringLiteral("Failed: ") + orUnknown(error.message())}};
    }
    if (context.portalPaste()) {
        auto paste = pasteThroughPortal(context.services, TerminalTable::terminalChord());
        if (co_await std::move(paste))
            co_return Delivery{SendResult{true, QStringLiteral("Sent to your terminal")}, true};
    }
    if (context.wayland())
        co_return Delivery{
            copiedWithInstruction(TerminalTable::terminalChord(), QStringLiteral("your terminal"))};

    if (context.platform == DesktopPlatform::Linux) {
        for (const Terminal &terminal : TerminalTable::terminals()) {
            if (!terminal.x11)
                continue;
            try {
                auto activate =
                    run(context.services, QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--name"), terminal.name,
                         QStringLiteral("windowactivate"), QStringLiteral("--sync")});
                if (failed(co_await std::move(activate)))
                    continue; // no such terminal open
                auto settle = delay(100ms);
                co_await std::move(settle);
                auto paste = run(context.services, QStringLiteral("xdotool"),
                                 {QStringLiteral("key"), terminal.chord.xdotoolKeys()});
                const ShellOutput pasted = co_await std::move(paste);
                if (failed(pasted)) {
                    qCDebug(lcDesktop).noquote()
                        << "Terminal" << terminal.name << "refused the paste:" << complaint(pasted);
                    continue;
                }
                co_return Delivery{SendResult{true, QStringLiteral("Sent to ") + terminal.name},
                                   true};
            } catch (const Error &error) {
                qCDebug(lcDesktop).noquote()
                    << "Terminal" << terminal.name << "not reached:" << error.message();
            }
        }
    }
    co_return Delivery{SendResult{true, QStringLiteral("Copied to clipboard. Paste in terminal.")}};
}

// Back to the X11 window a capture came from: that exact window, whatever the platform said,
// since only xdotool could have named it.
QCoro::Task<Delivery> pasteIntoX11Window(SendContext context, QString windowId, QString title) {
    if (!isWindowId(windowId)) {
        qCWarning(lcDesktop).noquote() << "Not a window id:" << windowId;
        co_return Delivery{notOpen(title)};
    }
    auto activate = run(context.services, QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
    if (failed(co_await std::move(activate)))
        co_return Delivery{notOpen(title)};
    auto paste = pressPaste(context.services);
    if (auto failure = co_await std::move(paste))
        co_return Delivery{*failure};
    co_return Delivery{SendResult{true, QStringLiteral("Sent to ") + title}, true};
}

// Whether sway has given the keyboard to this container; asked a few times, since a focus
// change reaches the tree a moment after the command returns.
QCoro::Task<bool> swayFocuses(HostServices *services, QString conId) {
    const QStringList arguments{QStringLiteral("-t"), QStringLiteral("get_tree")};
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto tree = services->shell().run(QStringLiteral("swaymsg"), arguments);
        const ShellOutput output = co_await std::move(tree);
        if (output.code == 0) {
            const std::optional<SwayWindow> focused = SwayTree::focused(output.stdoutBytes);
            if (focused && QString::number(focused->id) == conId)
                co_return true;
        }
        auto wait = delay(50ms);
        co_await std::move(wait);
    }
    co_return false;
}

// With the origin proven focused: the paste keys typed on a virtual keyboard. Where that is
// refused, the text waits on the clipboard and the message says which keys to press.
QCoro::Task<Delivery> typePasteKeys(SendContext context, PasteChord chord, QString title) {
    auto type = run(context.services, QStringLiteral("wtype"), chord.wtypeArguments());
    const ShellOutput typed = co_await std::move(type);
    if (failed(typed)) {
        qCInfo(lcDesktop).noquote() << "wtype failed:" << complaint(typed);
        co_return Delivery{copiedWithInstruction(chord, title)};
    }
    co_return Delivery{SendResult{true, QStringLiteral("Sent to ") + title}, true};
}

// Back to a window of a sway session: focused through sway, proven focused, then the paste
// keys typed on a virtual keyboard. Where a link is missing, the text waits on the clipboard
// and the message says which keys to press.
QCoro::Task<Delivery> pasteIntoSwayWindow(SendContext context, QString conId, QString appId,
                                          QString title) {
    const PasteChord chord = TerminalTable::chordFor(appId);
    const SendResult byHand = copiedWithInstruction(chord, title);
    if (!context.session.swaymsg || !context.session.wtype)
        co_return Delivery{byHand};
    if (!isWindowId(conId)) {
        qCWarning(lcDesktop).noquote() << "Not a sway container:" << conId;
        co_return Delivery{notOpen(title)};
    }
    const QStringList focusArguments{QStringLiteral("[con_id=%1] focus").arg(conId)};
    auto focus = run(context.services, QStringLiteral("swaymsg"), focusArguments);
    if (failed(co_await std::move(focus)))
        co_return Delivery{notOpen(title)};
    auto check = swayFocuses(context.services, conId);
    if (!co_await std::move(check)) {
        qCInfo(lcDesktop).noquote() << "sway did not focus" << title;
        co_return Delivery{byHand};
    }
    auto type = typePasteKeys(context, chord, title);
    co_return co_await std::move(type);
}

// Back to a window of another wlroots compositor: activated through the compositor's window
// list, which then has to report it activated, and the paste keys typed as on sway.
QCoro::Task<Delivery> pasteIntoToplevel(SendContext context, QString id, QString appId,
                                        QString title) {
    const PasteChord chord = TerminalTable::chordFor(appId);
    const SendResult byHand = copiedWithInstruction(chord, title);
    if (!context.session.wtype || !context.services->hasToplevels())
        co_return Delivery{byHand};
    auto activate = context.services->toplevels().activate(id);
    switch (co_await std::move(activate)) {
    case ToplevelActivation::Activated:
        break;
    case ToplevelActivation::Closed:
        co_return Delivery{notOpen(title)};
    case ToplevelActivation::NotShown:
        qCInfo(lcDesktop).noquote() << "The compositor did not activate" << title;
        co_return Delivery{byHand};
    }
    auto type = typePasteKeys(context, chord, title);
    co_return co_await std::move(type);
}

QCoro::Task<Delivery> pasteIntoWindow(SendContext context, QString text, SendTarget target) {
    try {
        auto write = writeChecked(context, std::move(text));
        if (!co_await std::move(write))
            co_return Delivery{clipboardRefused()};
        if (target.windowKind == CaptureOrigin::Kind::SwayContainer) {
            auto paste =
                pasteIntoSwayWindow(context, target.windowId, target.appId, target.windowTitle);
            co_return co_await std::move(paste);
        }
        if (target.windowKind == CaptureOrigin::Kind::WaylandToplevel) {
            auto paste =
                pasteIntoToplevel(context, target.windowId, target.appId, target.windowTitle);
            co_return co_await std::move(paste);
        }
        if (context.wayland())
            co_return Delivery{
                copiedWithInstruction(TerminalTable::chordFor(target.appId), target.windowTitle)};
        auto paste = pasteIntoX11Window(context, target.windowId, target.windowTitle);
        co_return co_await std::move(paste);
    } catch (const Error &error) {
        co_return Delivery{
            SendResult{false, QStringLiteral("Failed to send: ") + orUnknown(error.message())}};
    }
}

QCoro::Task<Delivery> deliver(SendContext context, QString text, SendTarget target) {
    switch (target.method) {
    case SendMethod::PasteIntoApplication: {
        auto paste =
            pasteIntoApplication(context, std::move(text), target.activationName, target.name);
        co_return co_await std::move(paste);
    }
    case SendMethod::PasteIntoTerminal: {
        auto paste = pasteIntoTerminal(context, std::move(text));
        co_return co_await std::move(paste);
    }
    case SendMethod::PasteIntoWindow: {
        auto paste = pasteIntoWindow(context, std::move(text), std::move(target));
        co_return co_await std::move(paste);
    }
    case SendMethod::Clipboard:
    case SendMethod::ClipboardWithInstruction:
        break;
    }
    co_return Delivery{};
}

// A paste, with the user's own clipboard put back afterwards when they asked for that.
QCoro::Task<SendResult> pasteKeepingClipboard(SendContext context, QString text,
                                              SendTarget target) {
    std::optional<QString> previous;
    if (context.keepClipboard) {
        auto read = CheckedClipboard::read(context.services, context.clipboard);
        previous = co_await std::move(read);
    }
    auto send = deliver(context, std::move(text), std::move(target));
    const Delivery delivery = co_await std::move(send);
    if (delivery.pasted && previous) {
        // The target reads the clipboard when it handles the keys, a moment after they were
        // typed; taking the text away sooner would paste the old one.
        auto settle = delay(1000ms);
        co_await std::move(settle);
        try {
            auto restore = CheckedClipboard::write(context.services, context.clipboard, *previous);
            if (!co_await std::move(restore))
                qCInfo(lcDesktop) << "The previous clipboard could not be put back";
        } catch (const Error &error) {
            qCInfo(lcDesktop).noquote()
                << "The previous clipboard could not be put back:" << error.message();
        }
    }
    co_return delivery.result;
}

QCoro::Task<SendResult> sendInsideHost(SendContext context, QString text,
                                       std::optional<SendTarget> target) {
    const SendMethod method = target ? target->method : SendMethod::Clipboard;
    switch (method) {
    case SendMethod::Clipboard: {
        // Not caught: the caller sees a failed write as a failure, not as a message.
        auto write = writeChecked(context, std::move(text));
        if (!co_await std::move(write))
            co_return clipboardRefused();
        co_return SendResult{true, QStringLiteral("Copied to clipboard")};
    }
    case SendMethod::ClipboardWithInstruction:
        try {
            auto write = writeChecked(context, std::move(text));
            if (!co_await std::move(write))
                co_return clipboardRefused();
        } catch (const Error &error) {
            co_return SendResult{false, QStringLiteral("Failed: ") + orUnknown(error.message())};
        }
        co_return SendResult{
            true, QStringLiteral("Copied to clipboard. Switch to browser and paste (Ctrl/Cmd+V)")};
    case SendMethod::PasteIntoApplication:
    case SendMethod::PasteIntoTerminal:
    case SendMethod::PasteIntoWindow:
        break;
    }
    auto paste = pasteKeepingClipboard(context, std::move(text), std::move(*target));
    co_return co_await std::move(paste);
}

QCoro::Task<SendResult> sendText(HostServices *services, QString text,
                                 std::optional<SendTarget> target, bool keepClipboard,
                                 bool pasteIntoOthers) {
    // Outside the host the target is not looked at: all we can reach is our own clipboard.
    if (!services)
        co_return sendOutsideHost(text);
    auto send = sendInsideHost(contextFor(services, keepClipboard, pasteIntoOthers),
                               std::move(text), std::move(target));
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
    return sendText(m_services, std::move(text), std::move(target), m_keepClipboard,
                    m_pasteIntoOthers);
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
    static const QStringList names = [] {
        QStringList x11;
        for (const Terminal &terminal : TerminalTable::terminals()) {
            if (terminal.x11)
                x11 << terminal.name;
        }
        return x11;
    }();
    return names;
}

} // namespace quilltide

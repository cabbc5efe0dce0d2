/*
 * Turns one press of the hotkey into text handed to the input and an Outcome for the caller. run()
 * takes one of two roads: it reads the primary selection with wl-paste, or sends a copy keystroke
 * and reads the clipboard. Where the platform allows, the window in front is noted first, since
 * raising our own window later would hide it. The roads join once there is text, which goes to
 * m_handOver after our window is raised. The helpers answer with an empty value or an Error, and
 * run() turns trouble into a toast. This object can go away during a wait, so run() checks a
 * QPointer before it goes on.
 */
#include "desktop/hotkeycapture.h"

#include "desktop/captureroute.h"
#include "desktop/delay.h"
#include "desktop/swaytree.h"
#include "host/appidentity.h"
#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "refine/toastsink.h"

#include <QCoreApplication>
#include <QPointer>

namespace quilltide {

namespace {

// waitForModifiersUp() adds up these steps instead of reading a clock: with the default
// modifierWait of 1000 ms it asks at most 50 times.
constexpr std::chrono::milliseconds kModifierPoll{20};

// An Error here counts as Linux, so a run goes on with the Linux tools instead of ending before it
// could show a toast.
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

// The services are held by reference and have to outlive runs still under way. A null toasts is
// allowed: runs then return their Outcome and show nothing. handOver must hold a callable, since
// run() calls it without a check.
HotkeyCapture::HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver,
                             Options options, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_toasts(toasts)
    , m_handOver(std::move(handOver))
    , m_options(options) {}

// run() uses this when the copy program could not be started. A program that started and ended
// with a non-zero code is reported in its own words instead.
QString HotkeyCapture::copyFailureMessage(const QString &platform) {
    if (platform == QLatin1StringView("linux"))
        return CaptureRoute::xdotoolMissing();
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
        // With a non-zero code or blank output there is no id to ask a title for, so the second
        // call is skipped.
        if (active.code != 0 || id.isEmpty())
            co_return origin;
        // The hotkey pressed over our own window: there is no other application to go back to.
        if (m_services.window().isOwnWindow(id))
            co_return origin;
        const QStringList nameArguments{QStringLiteral("getwindowname"), id};
        const ShellOutput name =
            co_await m_services.shell().run(QStringLiteral("xdotool"), nameArguments);
        // Set after the second call has come back: an Error from that call leaves the origin
        // wholly empty, while a non-zero code keeps the id with an empty title.
        origin.windowId = id;
        if (name.code == 0)
            origin.title = QString::fromUtf8(name.stdoutBytes).trimmed();
    } catch (const Error &error) {
        qCDebug(lcDesktop).noquote() << "No active window for the capture:" << error.message();
    }
    co_return origin;
}

QCoro::Task<CaptureOrigin> HotkeyCapture::swayWindow() {
    CaptureOrigin origin;
    try {
        const QStringList arguments{QStringLiteral("-t"), QStringLiteral("get_tree")};
        const ShellOutput tree =
            co_await m_services.shell().run(QStringLiteral("swaymsg"), arguments);
        if (tree.code != 0)
            co_return origin;
        // Our window is told by its process id, so a second running copy of the program counts as
        // another application.
        const std::optional<SwayWindow> window = SwayTree::focused(tree.stdoutBytes);
        // Our own window in front: there is no other application to go back to.
        if (!window || window->pid == QCoreApplication::applicationPid())
            co_return origin;
        // The container number is stored as text, so the kind has to say which sort of id it is.
        origin = CaptureOrigin(QString::number(window->id), window->title,
                               CaptureOrigin::Kind::SwayContainer, window->appId);
    } catch (const Error &error) {
        qCDebug(lcDesktop).noquote() << "No focused window for the capture:" << error.message();
    }
    co_return origin;
}

QCoro::Task<CaptureOrigin> HotkeyCapture::activatedToplevel() {
    CaptureOrigin origin;
    if (!m_services.hasToplevels())
        co_return origin;
    auto listing = m_services.toplevels().toplevels();
    const std::optional<QList<Toplevel>> toplevels = co_await std::move(listing);
    // No listing ends like a listing without an activated window: with an empty origin.
    if (!toplevels)
        co_return origin;
    // The first activated toplevel that is not ours wins. Ours is passed over and does not end the
    // search: if ours and then an editor are both activated, the editor becomes the origin.
    for (const Toplevel &toplevel : *toplevels) {
        // Our own window (or one of its dialogs) in front: nothing to go back to.
        if (toplevel.activated && toplevel.appId != identity::bundleIdentifier()) {
            origin = CaptureOrigin(toplevel.id, toplevel.title,
                                   CaptureOrigin::Kind::WaylandToplevel, toplevel.appId);
            break;
        }
    }
    co_return origin;
}

// Keys still held from the hotkey would mix with those simulateCopy() sends: with Shift down,
// Ctrl+C arrives as Ctrl+Shift+C. When the limit is reached the wait simply ends and the copy is
// tried anyway.
QCoro::Task<> HotkeyCapture::waitForModifiersUp() {
    QPointer<HotkeyCapture> self(this);
    GlobalShortcutService *shortcuts = nullptr;
    try {
        // Without the shortcut service nobody can tell which keys are held, so the copy goes ahead
        // at once.
        shortcuts = &m_services.globalShortcut();
    } catch (const Error &) {
        co_return;
    }
    // self is tested first because m_options belongs to the object, which may have gone during the
    // delay. With no modifier held there is no delay at all.
    for (auto waited = std::chrono::milliseconds(0);
         self && waited < m_options.modifierWait && shortcuts->modifiersHeld();
         waited += kModifierPoll)
        co_await delay(kModifierPoll);
}

QCoro::Task<std::optional<ShellOutput>> HotkeyCapture::simulateCopy(const QString &platform) {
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
        // Tells run() that no keystroke was sent; it then reads the clipboard as it stands.
        co_return std::nullopt;
    }
    // A non-zero exit code is not thrown here: run() judges it and shows what the program wrote to
    // stderr.
    co_return co_await m_services.shell().run(program, arguments);
}

QCoro::Task<HotkeyCapture::Outcome> HotkeyCapture::run() {
    using Kind = Outcome::Kind;
    QPointer<HotkeyCapture> self(this);
    // Everything a run needs after its first wait is copied, so a run outlives nothing.
    HostServices &services = m_services;
    ToastSink *toasts = m_toasts;
    const Options options = m_options;
    // simulateCopy() takes this by reference across a wait, so it has to live in this coroutine's
    // frame.
    const QString platform = platformOf(services);
    DesktopSession session;
    try {
        session = services.osInfo().desktopSession();
    } catch (const Error &) {
        // No OS information: the X11 road, as on every Linux before Wayland.
    }
    // A value in the options overrules the session. The origin lookup below still follows the real
    // session, so a forced primary selection on X11 comes with an empty origin.
    bool primary = false;
    if (options.primarySelection)
        primary = *options.primarySelection;
    else
        primary =
            CaptureRoute::choose(platform, session).selection == SelectionRoute::PrimarySelection;
    const auto finish = [&](Kind kind, ToastKind toastKind, const QString &title,
                            const QString &description = QString()) {
        // If the object has gone, the toast is dropped but the caller still gets the full Outcome.
        if (self && toasts)
            toasts->showToast(toastKind, title, description, 0);
        return Outcome{kind, title, description};
    };
    const auto nothingSelected = [&](const QString &description = QString()) {
        return finish(Kind::NothingSelected, ToastKind::Info, QStringLiteral("No text selected"),
                      description);
    };
    try {
        CaptureOrigin origin;
        QString text;
        if (primary) {
            // Asked first: the window in front is still the one the text came from.
            switch (CaptureRoute::originRoute(platform, session)) {
            case OriginRoute::SwayTree:
                origin = co_await swayWindow();
                break;
            case OriginRoute::ForeignToplevel:
                origin = co_await activatedToplevel();
                break;
            case OriginRoute::X11Window:
            case OriginRoute::None:
                break;
            }
            // A default Outcome has the kind Abandoned, which is how a run ends when its object
            // went away during a wait.
            if (!self)
                co_return Outcome{};
            ShellOutput selection;
            // Has its own handler so that a wl-paste that cannot be started gets the message about
            // wl-clipboard, not the general one at the end.
            try {
                // Without --no-newline wl-paste may add a line break of its own, which would be
                // handed over with the text.
                const QStringList arguments{QStringLiteral("--primary"),
                                            QStringLiteral("--no-newline")};
                selection = co_await services.shell().run(QStringLiteral("wl-paste"), arguments);
            } catch (const Error &error) {
                qCWarning(lcDesktop).noquote()
                    << "Failed to read the selection:" << error.message();
                co_return finish(Kind::Failed, ToastKind::Error,
                                 CaptureRoute::wlClipboardMissing());
            }
            // The exit code alone cannot tell an empty selection from a real failure, so stderr
            // decides. "No selection" gives the Info toast and NothingSelected; other words give
            // Failed, with those words in the description.
            if (selection.code != 0) {
                const QString said = QString::fromUtf8(selection.stderrBytes).trimmed();
                // wl-paste ends with one of these when nothing (or nothing textual) is selected.
                if (said.isEmpty() || said.contains(QLatin1StringView("No selection")) ||
                    said.contains(QLatin1StringView("Nothing is copied")) ||
                    said.contains(QLatin1StringView("No suitable type"))) {
                    if (!self)
                        co_return Outcome{};
                    co_return nothingSelected(QStringLiteral(
                        "Select text in the other application, then press the hotkey again."));
                }
                qCWarning(lcDesktop).noquote() << "wl-paste failed:" << said;
                co_return finish(
                    Kind::Failed, ToastKind::Error, QStringLiteral("Could not read the selection"),
                    said + QStringLiteral("\nCheck that `wl-paste --primary` works in a "
                                          "terminal of this desktop session."));
            }
            text = QString::fromUtf8(selection.stdoutBytes);
        } else {
            // Asked before the keystroke and before our window is raised. On other platforms this
            // road leaves the origin empty.
            if (platform == QLatin1StringView("linux"))
                origin = co_await activeWindow();
            if (!self)
                co_return Outcome{};
            co_await waitForModifiersUp();
            if (!self)
                co_return Outcome{};
            std::optional<ShellOutput> copied;
            try {
                copied = co_await simulateCopy(platform);
            } catch (const Error &error) {
                qCWarning(lcDesktop).noquote() << "Failed to simulate copy:" << error.message();
                co_return finish(Kind::Failed, ToastKind::Error, copyFailureMessage(platform));
            }
            // A platform without a copy program has no value here and passes this check.
            if (copied && copied->code != 0) {
                const QString said = QString::fromUtf8(copied->stderrBytes).trimmed();
                qCWarning(lcDesktop).noquote() << "The copy keystroke failed:" << said;
                co_return finish(Kind::Failed, ToastKind::Error,
                                 QStringLiteral("Could not copy the selection"),
                                 said.isEmpty() ? QStringLiteral("Please try again.") : said);
            }
            // The keystroke command can return before the application has filled the clipboard,
            // and reading at once could give the earlier contents.
            co_await delay(options.copyDelay);
            try {
                text = co_await services.clipboard().readText();
            } catch (const Error &error) {
                // An image or a file copied, or the copy reached no window at all.
                qCWarning(lcDesktop).noquote() << "Global hotkey handler error:" << error.message();
                if (!self)
                    co_return Outcome{};
                co_return nothingSelected(error.message() +
                                          QStringLiteral(". Select text in the other application, "
                                                         "then press the hotkey again."));
            }
        }
        if (!self)
            co_return Outcome{};
        // NUL characters (binary data in a selection) cut the text short further on: only
        // they go, the text around them stays.
        text.remove(QChar(u'\0'));
        // Trimming is for this test alone: "\n\t" counts as nothing selected, while "  word\n" is
        // handed over with its spaces and line break.
        if (text.trimmed().isEmpty())
            co_return nothingSelected();
        // Raised only now that the text is in hand: with our window in front earlier, the copy
        // keystroke would have gone to it. A failure here is logged and the hand-over still
        // happens.
        try {
            co_await services.window().unminimize();
            co_await services.window().setFocus();
        } catch (const Error &error) {
            qCWarning(lcDesktop).noquote() << "Failed to bring window to front:" << error.message();
        }
        // m_handOver is a member, so this check has to follow the waits for the window.
        if (!self)
            co_return Outcome{};
        // A capture of what the input holds already changes nothing: say so, not "pasted".
        if (!m_handOver(text, origin))
            co_return finish(Kind::SameText, ToastKind::Info,
                             QStringLiteral("The same text is already in the input"));
        // The text is already handed over, so this holds back the toast and the Outcome. If the
        // object goes meanwhile, the result is still Captured.
        co_await delay(options.successToastDelay);
        co_return finish(Kind::Captured, ToastKind::Success,
                         QStringLiteral("Text pasted to input prompt"));
    } catch (const Error &error) {
        // Takes an Error that no inner handler caught, such as one thrown by m_handOver.
        qCWarning(lcDesktop).noquote() << "Global hotkey handler error:" << error.message();
        co_return finish(Kind::Failed, ToastKind::Error, QStringLiteral("Capture failed"),
                         error.message());
    }
}

} // namespace quilltide

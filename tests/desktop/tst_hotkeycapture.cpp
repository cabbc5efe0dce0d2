/*
 * Runs the hotkey capture from the key press to the toast against fake host services, so no real
 * window, clipboard or program is involved. A test sets what the fake shell and clipboard will
 * answer, builds the capture through one helper and awaits its run, then compares three records:
 * the commands and window calls made, the texts handed over with their origin, and the toasts
 * shown. The fixture is rebuilt before each test and torn down in reverse order, since the capture
 * works on the services of the fake host. Settings have to be in place before the helper is
 * called, because it passes them to a newly built capture. Unexpected warnings fail a test, so
 * expected ones are announced first.
 */
#include "desktop/captureroute.h"
#include "desktop/hotkeycapture.h"

#include "awaittask.h"
#include "fakehostservices.h"
#include "faketoplevelservice.h"
#include "recordingtoasts.h"
#include "tempdatadir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(quilltide::Toplevel)
Q_DECLARE_METATYPE(quilltide::DesktopKind)

using namespace quilltide;
using namespace std::chrono_literals;
using test::RecordingToasts;

namespace {

// A window the window manager will not raise.
class StuckWindow final : public WindowControl {
public:
    // Without a co_ keyword this is an ordinary function, so the error is thrown by the call
    // itself and not when a task is awaited. The capture has to catch it in either case.
    QCoro::Task<> unminimize() override { throw Error(QStringLiteral("refused")); }
    QCoro::Task<> setFocus() override { co_return; }
    QCoro::Task<QRect> geometry() override { co_return QRect(); }
    QCoro::Task<bool> isMinimized() override { co_return false; }
};

// One call of the hand-over: the text and the window it came from. The callback appends one per
// call, so the size of the list also shows whether anything was handed over twice.
struct Captured {
    QString text;
    CaptureOrigin origin;
};

} // namespace

// One instance serves all the tests, so whatever a test changes in the members has to be put back
// in init.
class TestHotkeyCapture final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // Turns any warning that was not announced with ignoreMessage into a failure. The setting
        // lasts for a single test function, which is why it is made here and not once at the
        // start.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // The data folder comes first because the fake host is given its path.
        m_data.emplace();
        m_host.emplace(m_data->path());
        m_toasts.shown.clear();
        m_captured.clear();
        m_selection.reset();
        m_sameText = false;
        // The front application: a selection that ctrl+c copies, in a titled window.
        m_host->shell().answer = [this](const QString &, const QStringList &arguments) {
            // The default answer is success with no output, so commands not listed below do
            // nothing. The copy keystroke changes the clipboard only if a selection is set;
            // otherwise the earlier text stays, just as when nothing is selected. The window id
            // ends in a newline, as xdotool prints it, and the tests expect it trimmed.
            ShellOutput output{0, {}, {}, {}};
            if (arguments == QStringList{"getactivewindow"})
                output.stdoutBytes = "4194313\n";
            else if (arguments == QStringList{"getwindowname", "4194313"})
                output.stdoutBytes = "notes.txt - Editor\n";
            else if (arguments == QStringList{"key", "ctrl+c"} && m_selection)
                m_host->clipboard().text = *m_selection;
            return output;
        };
        m_options = {};
        // Limits how long a run waits for modifier keys to be released, so that the test in which
        // they stay down ends quickly.
        m_options.modifierWait = 200ms;
    }
    // Reverse order of construction: the capture uses the host's services and must go before the
    // host, and the host uses the data folder.
    void cleanup() {
        m_capture.reset();
        m_host.reset();
        m_data.reset();
    }

    void copiesBringsForwardAndHandsOverTheTextAsIs() {
        // The spaces and the line break around the text are deliberate: blank text is rejected,
        // but other text must arrive untrimmed.
        m_selection = QStringLiteral("  refine this\n ");
        m_host->shortcuts().heldChecks = 2; // the user is still letting go of Ctrl+Shift
        // Started before the run, so it spans the complete capture. Only a lower bound is checked
        // at the end, which a slow machine cannot break.
        QElapsedTimer timer;
        timer.start();
        test::await(capture().run());
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("  refine this\n "));
        QCOMPARE(m_captured.at(0).origin.windowId, QStringLiteral("4194313"));
        QCOMPARE(m_captured.at(0).origin.title, QStringLiteral("notes.txt - Editor"));
        QStringList commands;
        for (const auto &call : m_host->shell().calls)
            commands << call.program + ' ' + call.arguments.join(' ');
        // The order matters: the window in front has to be identified before our own window comes
        // forward, as the answer would then be ourselves. The title is asked for with the id from
        // the first answer.
        QCOMPARE(commands, QStringList({"xdotool getactivewindow", "xdotool getwindowname 4194313",
                                        "xdotool key ctrl+c"}));
        QCOMPARE(m_host->shortcuts().heldChecks, -1); // asked until they were up
        // A minimized window is restored first and then given the focus.
        QCOMPARE(m_host->window().calls, QStringList({"unminimize", "setFocus"}));
        // Copy delay, then the success toast 200 ms after the hand-over.
        QVERIFY(timer.elapsed() >= 300);
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Success);
        QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("Text pasted to input prompt"));
    }

    void nulCharactersGoTheTextAroundThemStays() {
        // One NUL sits inside the text and one at its end, so neither cutting the text at the
        // first NUL nor trimming only the end would give "beforeafter".
        m_selection =
            QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after") + QChar(u'\0');
        test::await(capture().run());
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("beforeafter"));
    }

    void modifiersHeldTooLongDoNotStopTheCapture() {
        m_selection = QStringLiteral("text");
        // Many more held answers than the 200 ms from init leave time for. When the wait runs out
        // the copy is tried anyway, since giving up would lose the capture over a stuck key.
        m_host->shortcuts().heldChecks = 1000;
        test::await(capture().run());
        QCOMPARE(m_captured.size(), 1);
    }

    void ownWindowInFrontIsNoOrigin() {
        // Text selected in our own window: captured, but "back to" must not point at ourselves.
        m_selection = QStringLiteral("from the history");
        // The id is the one the fake xdotool reports as the active window, which makes the window
        // in front our own.
        m_host->window().ownIds = {QStringLiteral("4194313")};
        test::await(capture().run());
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("from the history"));
        // The origin stays empty, and the loop below makes sure the title was not even asked for.
        // The text is captured all the same.
        QVERIFY(m_captured.at(0).origin.isEmpty());
        for (const auto &call : m_host->shell().calls)
            QVERIFY(!call.arguments.contains(QStringLiteral("getwindowname")));
    }

    void blankClipboardSaysNoTextSelected() {
        // Nothing selected: the copy changes nothing and the earlier clipboard text counts.
        m_host->clipboard().text = QStringLiteral(" \n\t");
        test::await(capture().run());
        QVERIFY(m_captured.isEmpty());
        // With nothing to hand over, our window must stay where it is and not cover the
        // application the user is working in.
        QVERIFY(m_host->window().calls.isEmpty());
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Info);
        QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("No text selected"));
    }

    void clipboardWithoutTextSaysWhatToDo() {
        // An image copied, or a keystroke no window took: a toast, not only a log line.
        QTest::ignoreMessage(QtWarningMsg,
                             "Global hotkey handler error: The clipboard does not contain text");
        // The clipboard holds no text at all here, which takes a different path from blank text: a
        // warning is logged and the toast has a description. The outcome is nevertheless
        // NothingSelected and not Failed.
        const HotkeyCapture::Outcome outcome = test::await(capture().run());
        QVERIFY(m_captured.isEmpty());
        QCOMPARE(outcome.kind, HotkeyCapture::Outcome::Kind::NothingSelected);
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("No text selected"));
        QCOMPARE(m_toasts.shown.at(0).description,
                 QStringLiteral("The clipboard does not contain text. Select text in the other "
                                "application, then press the hotkey again."));
    }

    void copyKeystrokeRefusedSaysWhy() {
        // Every command fails in this test, the question for the active window too. Only the
        // failed copy may be reported, because the origin is optional while the copy is not. The
        // reason shown is the program's error output without its final newline.
        m_host->shell().answer = [](const QString &, const QStringList &arguments) {
            if (arguments == QStringList{"key", "ctrl+c"})
                return ShellOutput{1, {}, {}, QByteArray("Can't open display: (null)\n")};
            return ShellOutput{1, {}, {}, {}};
        };
        QTest::ignoreMessage(QtWarningMsg, "The copy keystroke failed: Can't open display: (null)");
        const HotkeyCapture::Outcome outcome = test::await(capture().run());
        QCOMPARE(outcome.kind, HotkeyCapture::Outcome::Kind::Failed);
        // The clipboard must not be read after a failed copy: whatever was copied earlier would be
        // handed over as if it were the selection.
        QCOMPARE(m_host->clipboard().reads, 0);
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Error);
        QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("Could not copy the selection"));
        QCOMPARE(m_toasts.shown.at(0).description, QStringLiteral("Can't open display: (null)"));
    }

    void sameTextAlreadyInTheInputIsSaidSo() {
        m_selection = QStringLiteral("text");
        // Makes the hand-over callback return false, which is how the receiver says that its input
        // held this text already. The callback is still called, as only the receiver can tell.
        m_sameText = true;
        const HotkeyCapture::Outcome outcome = test::await(capture().run());
        QCOMPARE(outcome.kind, HotkeyCapture::Outcome::Kind::SameText);
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Info);
        QCOMPARE(m_toasts.shown.at(0).title,
                 QStringLiteral("The same text is already in the input"));
        // It still comes forward: the user asked for the window.
        QCOMPARE(m_host->window().calls, QStringList({"unminimize", "setFocus"}));
    }

    // The session decides how the selection is read, whatever plugin the window runs on.
    void captureRoute_data() {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<bool>("wlClipboard");
        QTest::addColumn<bool>("xdotool");
        // The first program run tells the roads apart: wl-paste reads the primary selection
        // directly, while xdotool is first asked for the active window and later sends the copy
        // keystroke.
        QTest::addColumn<QString>("program"); // the first program run
        QTest::addColumn<QString>("toast");   // the toast when that program is missing
        const QString wl = "wl-clipboard is required for this feature on Wayland. Please install "
                           "it: sudo apt install wl-clipboard";
        const QString xdo = "xdotool is required for this feature on Linux. Please install it: "
                            "sudo apt install xdotool";
        // clang-format off
        QTest::newRow("X11, xcb")                    << false << "xcb"     << false << true  << "xdotool"  << xdo;
        // The capture still succeeds in this row because the fake shell answers whatever the
        // session claims to have installed. The xdotool flag matters only for the problem that
        // CaptureRoute reports at the end of the test.
        QTest::newRow("X11, xcb, no xdotool")        << false << "xcb"     << false << false << "xdotool"  << xdo;
        QTest::newRow("Wayland, wayland plugin")     << true  << "wayland" << true  << false << "wl-paste" << wl;
        // The plugin alone would suggest X11. The session is Wayland, though, so wl-paste has to
        // be used even though xdotool is installed too.
        QTest::newRow("Wayland, XWayland window")    << true  << "xcb"     << true  << true  << "wl-paste" << wl;
        QTest::newRow("Wayland, no wl-clipboard")    << true  << "wayland" << false << true  << "wl-paste" << wl;
        QTest::newRow("Wayland, offscreen")          << true  << "offscreen" << true << false << "wl-paste" << wl;
        // clang-format on
    }
    void captureRoute() {
        QFETCH(bool, wayland);
        QFETCH(QString, plugin);
        QFETCH(bool, wlClipboard);
        QFETCH(bool, xdotool);
        QFETCH(QString, program);
        QFETCH(QString, toast);
        // A reference into the fake, so the changes reach the capture and also the call of
        // CaptureRoute::choose further down.
        DesktopSession &session = m_host->osInfo().session;
        session.wayland = wayland;
        session.qtPlatform = plugin;
        session.wlClipboard = wlClipboard;
        session.xdotool = xdotool;
        // Replaces the editor from init. xdotool succeeds without output and wl-paste prints the
        // text, while the clipboard holds the same text, so both roads end with "selected" and one
        // set of comparisons fits all the rows.
        m_host->shell().answer = [](const QString &program, const QStringList &) {
            return program == QStringLiteral("wl-paste")
                       ? ShellOutput{0, {}, QByteArray("selected"), {}}
                       : ShellOutput{0, {}, {}, {}};
        };
        m_host->clipboard().text = QStringLiteral("selected");
        test::await(capture().run());
        // value(0) gives an empty call when none was made, so the comparison fails with a message
        // where at(0) would abort the test program.
        QCOMPARE(m_host->shell().calls.value(0).program, program);
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("selected"));

        // The program missing: the toast says which package to install.
        m_toasts.shown.clear();
        m_host->shell().failWith = QStringLiteral("not found");
        QTest::ignoreMessage(QtWarningMsg, program == QStringLiteral("wl-paste")
                                               ? "Failed to read the selection: not found"
                                               : "Failed to simulate copy: not found");
        test::await(capture().run());
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Error);
        QCOMPARE(m_toasts.shown.at(0).title, toast);
        // What the settings' box lists agrees with the road taken.
        const CaptureRoute route = CaptureRoute::choose(QStringLiteral("linux"), session);
        // The choice must follow the session alone: primary selection exactly when it is Wayland,
        // whatever the plugin.
        QCOMPARE(route.selection == SelectionRoute::PrimarySelection, wayland);
        // Only the tool of the chosen road counts. In the row "Wayland, wayland plugin" xdotool is
        // missing, yet no problem is reported because wl-clipboard is there.
        QCOMPARE(route.problem.isEmpty(), wayland ? wlClipboard : xdotool);
    }

    // A row pairs a platform with the program that sends its copy keystroke and the advice shown
    // when that program does not start. This differs from copyKeystrokeRefusedSaysWhy, where the
    // program runs and returns an error.
    void copyProgramThatCannotStartShowsThePlatformsToast_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("message");
        QTest::newRow("linux") << "linux"
                               << "xdotool"
                               << "xdotool is required for this feature on Linux. Please "
                                  "install it: sudo apt install xdotool";
        QTest::newRow("macos") << "macos"
                               << "osascript"
                               << "Accessibility permissions required. Please grant permissions "
                                  "in System Preferences > Security & Privacy > Privacy > "
                                  "Accessibility";
        QTest::newRow("windows") << "windows"
                                 << "powershell"
                                 << "Failed to capture text. Please try again.";
    }
    void copyProgramThatCannotStartShowsThePlatformsToast() {
        QFETCH(QString, platform);
        QFETCH(QString, program);
        QFETCH(QString, message);
        m_host->osInfo().platformName = platform;
        m_host->shell().failWith = QStringLiteral("not found");
        QTest::ignoreMessage(QtWarningMsg, "Failed to simulate copy: not found");
        test::await(capture().run());
        // The last call is compared, not the first, because on Linux xdotool may already have been
        // asked for the active window before the copy.
        QCOMPARE(m_host->shell().calls.last().program, program);
        // As after a refused keystroke, old clipboard text must not pass for the selection.
        QCOMPARE(m_host->clipboard().reads, 0);
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Error);
        QCOMPARE(m_toasts.shown.at(0).title, message);
    }

    // On a platform without a known copy command, the run takes the text already on the clipboard
    // instead of failing, and no toast is needed to explain it.
    void otherPlatformsRunNoProgram() {
        m_host->osInfo().platformName = QStringLiteral("freebsd");
        m_host->clipboard().text = QStringLiteral("already copied");
        test::await(capture().run());
        QVERIFY(m_host->shell().calls.isEmpty());
        QCOMPARE(m_captured.size(), 1);
    }

    void windowThatWillNotComeForwardStillGetsTheText() {
        // The services are put together by hand because the window has to be the stuck one. No
        // shortcut service is registered, so the run must also manage without asking about held
        // keys.
        HostServices services;
        auto clipboard = std::make_unique<test::FakeClipboardService>();
        // The text has to be set before the pointer is moved into the services, as it is null
        // afterwards.
        clipboard->text = QStringLiteral("text");
        services.registerClipboard(std::move(clipboard));
        services.registerShell(std::make_unique<test::FakeShellService>());
        services.registerOsInfo(std::make_unique<test::FakeOsInfo>());
        services.registerWindow(std::make_unique<StuckWindow>());
        HotkeyCapture stuck(
            services, &m_toasts,
            [this](const QString &text, const CaptureOrigin &origin) {
                m_captured.append({text, origin});
                return !m_sameText;
            },
            m_options);
        // Failing to raise the window is worth only a warning. The text has been copied by then,
        // and dropping it would cost the user the capture.
        QTest::ignoreMessage(QtWarningMsg, "Failed to bring window to front: refused");
        test::await(stuck.run());
        QCOMPARE(m_captured.size(), 1);
    }

    void waylandReadsThePrimarySelection() {
        // The option alone selects the primary selection here; the session is not described as
        // Wayland.
        m_options.primarySelection = true;
        m_host->shell().answer = [](const QString &, const QStringList &) {
            return ShellOutput{0, {}, QByteArray(" picked\n"), {}};
        };
        test::await(capture().run());
        QCOMPARE(m_host->shell().calls.size(), 1);
        QCOMPARE(m_host->shell().calls.at(0).program, QStringLiteral("wl-paste"));
        // --no-newline stops wl-paste from adding a line break of its own, so the one in "
        // picked\n" belongs to the selection and has to be kept.
        QCOMPARE(m_host->shell().calls.at(0).arguments, QStringList({"--primary", "--no-newline"}));
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral(" picked\n"));
        // Only one program was run, so nothing asked which window was in front and there is no
        // origin to return to.
        QVERIFY(m_captured.at(0).origin.isEmpty());
    }

    // treeCode is the exit code of swaymsg and tree its output. Empty expected ids mean that the
    // capture goes through without an origin.
    void swayRemembersTheWindowInFront_data() {
        QTest::addColumn<QByteArray>("tree");
        QTest::addColumn<int>("treeCode");
        QTest::addColumn<QString>("windowId");
        QTest::addColumn<QString>("appId");
        const QByteArray foot = R"({"type":"root","nodes":[{"type":"workspace","nodes":[
            {"type":"con","id":12,"focused":true,"app_id":"foot","name":"foot","pid":77}]}]})";
        // Only the process id changes, to that of this test program; the app id stays "foot". The
        // window must therefore be recognised as our own by its pid.
        QByteArray own = foot;
        own.replace("\"pid\":77",
                    "\"pid\":" + QByteArray::number(QCoreApplication::applicationPid()));
        QTest::newRow("foot in front") << foot << 0 << "12"
                                       << "foot";
        QTest::newRow("our own window in front") << own << 0 << ""
                                                 << "";
        // A failing swaymsg costs only the origin. The text must still be captured, as the test
        // body checks for all the rows.
        QTest::newRow("no sway to ask") << QByteArray() << 1 << ""
                                        << "";
    }

    void swayRemembersTheWindowInFront() {
        QFETCH(QByteArray, tree);
        QFETCH(int, treeCode);
        QFETCH(QString, windowId);
        QFETCH(QString, appId);
        DesktopSession &session = m_host->osInfo().session;
        session.wayland = true;
        session.qtPlatform = QStringLiteral("wayland");
        session.desktop = DesktopKind::Sway;
        session.wlClipboard = true;
        session.swaymsg = true;
        // Capturing the row's values by reference works because the run is awaited before this
        // function returns.
        m_host->shell().answer = [&](const QString &program, const QStringList &) {
            if (program == QLatin1StringView("swaymsg"))
                return ShellOutput{treeCode, {}, tree, {}};
            return ShellOutput{0, {}, QByteArray("picked"), {}};
        };
        test::await(capture().run());
        // sway is asked before the selection is read and before our window takes the focus, while
        // the other application is still in front.
        QCOMPARE(m_host->shell().calls.at(0).program, QStringLiteral("swaymsg"));
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("picked"));
        const CaptureOrigin &origin = m_captured.at(0).origin;
        QCOMPARE(origin.windowId, windowId);
        QCOMPARE(origin.appId, appId);
        // The kind tells later steps how to read the id, here as a sway container. Rows without an
        // id have no window to compare.
        if (!windowId.isEmpty()) {
            QCOMPARE(origin.kind, CaptureOrigin::Kind::SwayContainer);
            QCOMPARE(origin.title, QStringLiteral("foot"));
        }
    }

    void windowListRemembersTheActivatedWindow_data() {
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<bool>("swaymsg");
        QTest::addColumn<bool>("listed"); // the compositor offers a window list
        QTest::addColumn<QList<Toplevel>>("windows");
        QTest::addColumn<QString>("windowId");
        // A Toplevel holds an id, an app id, a title and whether it is activated. The editor comes
        // first in the list but is not activated, so picking the first entry would give "2" where
        // "3" is expected.
        const Toplevel editor{"2", "org.gnome.TextEditor", "notes.txt", false};
        const Toplevel foot{"3", "foot", "foot", true};
        // Recognised by the application's id, as a window list entry has no process id to compare.
        // Being activated, it yields no origin instead of falling back to the editor.
        const Toplevel own{"4", "com.quilltide.des", "Quilltide", true};
        const QList<Toplevel> footInFront{editor, foot};
        QTest::newRow("river, foot activated")
            << DesktopKind::Other << false << true << footInFront << "3";
        QTest::newRow("Hyprland") << DesktopKind::Hyprland << false << true << footInFront << "3";
        // Sway falls back to the window list when swaymsg is missing. With it, the tree is used,
        // as in the test above.
        QTest::newRow("sway without swaymsg")
            << DesktopKind::Sway << false << true << footInFront << "3";
        QTest::newRow("our own window activated")
            << DesktopKind::Other << false << true << QList<Toplevel>{editor, own} << "";
        QTest::newRow("nothing activated")
            << DesktopKind::Other << false << true << QList<Toplevel>{editor} << "";
        // Having no list at all is kept apart from an empty one: the body passes nullopt to the
        // fake service here. The empty list in this row is not used.
        QTest::newRow("no window list here")
            << DesktopKind::Other << false << false << QList<Toplevel>() << "";
        // The fake offers a list with foot activated, yet the origin must stay empty, so the
        // desktop decides whether the list is consulted at all.
        QTest::newRow("GNOME is not asked")
            << DesktopKind::Gnome << false << true << footInFront << "";
    }

    void windowListRemembersTheActivatedWindow() {
        QFETCH(DesktopKind, desktop);
        QFETCH(bool, swaymsg);
        QFETCH(bool, listed);
        QFETCH(QList<Toplevel>, windows);
        QFETCH(QString, windowId);
        DesktopSession &session = m_host->osInfo().session;
        session.wayland = true;
        session.qtPlatform = QStringLiteral("wayland");
        session.desktop = desktop;
        session.wlClipboard = true;
        session.swaymsg = swaymsg;
        auto list = std::make_unique<test::FakeToplevelService>();
        // Wrapping the windows in an optional gives both branches of the conditional a common type
        // with nullopt.
        list->windows = listed ? std::optional(windows) : std::nullopt;
        m_host->services().registerToplevels(std::move(list));
        m_host->shell().answer = [](const QString &, const QStringList &) {
            return ShellOutput{0, {}, QByteArray("picked"), {}};
        };
        test::await(capture().run());
        // The selection is read, and nothing but the selection is run.
        QCOMPARE(m_host->shell().calls.size(), 1);
        QCOMPARE(m_host->shell().calls.at(0).program, QStringLiteral("wl-paste"));
        QCOMPARE(m_captured.size(), 1);
        QCOMPARE(m_captured.at(0).text, QStringLiteral("picked"));
        const CaptureOrigin &origin = m_captured.at(0).origin;
        QCOMPARE(origin.windowId, windowId);
        if (!windowId.isEmpty()) {
            // The id is only meaningful together with this kind: a "3" from the window list is not
            // a sway container.
            QCOMPARE(origin.kind, CaptureOrigin::Kind::WaylandToplevel);
            QCOMPARE(origin.title, QStringLiteral("foot"));
            QCOMPARE(origin.appId, QStringLiteral("foot"));
        }
    }

    void waylandWithoutSelectionOrProgram() {
        m_options.primarySelection = true;
        // wl-paste reports an empty selection as exit code 1 with one of these messages, so the
        // code alone cannot tell it from an error. No ignoreMessage precedes the loop: logging a
        // warning for these would fail the test.
        for (const QByteArray &said :
             {QByteArray("No selection\n"), QByteArray("Nothing is copied\n"),
              QByteArray("No suitable type of content copied\n")}) {
            // Cleared on each pass, so that at(0) below is the toast of this message and not an
            // earlier one.
            m_toasts.shown.clear();
            m_host->shell().answer = [said](const QString &, const QStringList &) {
                return ShellOutput{1, {}, {}, said};
            };
            test::await(capture().run());
            QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("No text selected"));
        }

        // Any other refusal is an error that says what wl-paste said.
        m_toasts.shown.clear();
        m_host->shell().answer = [](const QString &, const QStringList &) {
            return ShellOutput{1, {}, {}, QByteArray("Failed to connect to a Wayland server\n")};
        };
        QTest::ignoreMessage(QtWarningMsg,
                             "wl-paste failed: Failed to connect to a Wayland server");
        test::await(capture().run());
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Error);
        QCOMPARE(m_toasts.shown.at(0).title, QStringLiteral("Could not read the selection"));
        // Only the beginning is compared. After the words of wl-paste and a line break, the
        // description may go on with advice.
        QVERIFY(m_toasts.shown.at(0).description.startsWith(
            QStringLiteral("Failed to connect to a Wayland server\n")));

        m_toasts.shown.clear();
        // From here on the program does not start at all, so the toast names the package to
        // install and not an error output.
        m_host->shell().failWith = QStringLiteral("not found");
        QTest::ignoreMessage(QtWarningMsg, "Failed to read the selection: not found");
        test::await(capture().run());
        QCOMPARE(m_toasts.shown.at(0).title,
                 QStringLiteral("wl-clipboard is required for this feature on Wayland. Please "
                                "install it: sudo apt install wl-clipboard"));
        // Checked once for all five runs above: none of them may hand over a text.
        QVERIFY(m_captured.isEmpty());
    }

    void runEndsQuietlyWhenItsOwnerGoes() {
        m_selection = QStringLiteral("text");
        // The task starts running at once and returns here at its first wait. It is kept in a
        // variable because it has to outlive the capture that started it.
        QCoro::Task<HotkeyCapture::Outcome> running = capture().run();
        m_capture.reset(); // the window closes during the copy delay
        // Longer than the copy delay and the toast delay together, so a run that carried on
        // without its owner would have left a text or a toast by now.
        QTest::qWait(350);
        QVERIFY(m_captured.isEmpty());
        QVERIFY(m_toasts.shown.isEmpty());
    }

private:
    // Builds a new capture on each call and destroys the one before it, so a second run in a test
    // starts without state from the first. Changes to m_options have to come before the call. The
    // callback records the text and returns true if it was new to the input.
    HotkeyCapture &capture() {
        m_capture.emplace(
            m_host->services(), &m_toasts,
            [this](const QString &text, const CaptureOrigin &origin) {
                m_captured.append({text, origin});
                return !m_sameText;
            },
            m_options);
        return *m_capture;
    }

    std::optional<test::TempDataDir> m_data;
    bool m_sameText = false; // the hand-over answers that the input held the text already
    std::optional<test::FakeHostServices> m_host;
    // What is selected in the front application. Unset means nothing is selected, so the copy
    // keystroke leaves the clipboard alone.
    std::optional<QString> m_selection;
    RecordingToasts m_toasts;
    QList<Captured> m_captured;
    HotkeyCapture::Options m_options;
    // Declared after the host and the toasts it uses, so that it is also destroyed before them if
    // cleanup has not done so.
    std::optional<HotkeyCapture> m_capture;
};

// No window is opened, as the window control is a fake, so the event loop of a QCoreApplication is
// enough for the timers and tasks.
QTEST_GUILESS_MAIN(TestHotkeyCapture)
#include "tst_hotkeycapture.moc"

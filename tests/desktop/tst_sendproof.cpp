// Sending only reports what it can prove: the clipboard read back, the window focused before
// keys are typed, and on Wayland no X11 tool trusted at all. A scripted desktop (clipboard,
// sway or another wlroots compositor's window list, virtual keyboard) answers the commands.
#include "awaittask.h"
#include "fakehostservices.h"
#include "faketoplevelservice.h"
#include "tempdatadir.h"

#include "desktop/captureroute.h"
#include "desktop/checkedclipboard.h"
#include "desktop/desktopsender.h"
#include "desktop/pastechord.h"
#include "desktop/sendtargettable.h"
#include "desktop/swaytree.h"
#include "desktop/terminaltable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// What the scripted desktop does when asked.
struct World {
    bool clipboardTakes = true; // the compositor accepts the selection
    // When false, a swaymsg focus command exits with 2 and an activation through the window list
    // answers Closed. The tree and the list still show foot, so the loss comes to light at the
    // focus step.
    bool containerExists = true;
    bool focusTaken = true; // sway moves the focus when told to
    // Exit code of wtype. Any value but 0 also means that no keys are recorded in typed.
    int wtypeCode = 0;
};

// A Wayland (or X11) desktop behind the fake shell: wl-copy/wl-paste share one clipboard,
// swaymsg keeps a focused container, wtype records the keys typed.
struct Desktop {
    // Ids of the two scripted windows. The same numbers serve as sway container ids, as
    // window-list identifiers (in string form) and, plus 100, as pids in the tree.
    static constexpr int kOrigin = 5;
    static constexpr int kOther = 9;

    // Must stay declared before host, whose initializer takes its path. Members are destroyed in
    // reverse order, so the directory also outlives the host.
    TempDataDir data;
    FakeHostServices host{data.path()};
    World world;
    // Empty until wl-copy succeeds or a test presets it. wl-paste reports an empty value as an
    // error, not as an empty text.
    std::optional<QString> clipboard;
    int focused = kOther;
    QStringList typed;

    // Turns a session name into the desktop the sender sees. Names that match no desktop kind,
    // such as "no-wtype" or "x11", become sway with one property changed, so each of those rows
    // differs from plain sway in a single respect.
    Desktop(const QString &session, World w)
        : world(w) {
        DesktopSession &s = host.osInfo().session;
        s = DesktopSession();
        s.wayland = session != QLatin1StringView("x11");
        s.qtPlatform = s.wayland ? QStringLiteral("wayland") : QStringLiteral("xcb");
        s.desktop = session == QLatin1StringView("gnome")   ? DesktopKind::Gnome
                    : session == QLatin1StringView("kde")   ? DesktopKind::Kde
                    : session == QLatin1StringView("river") ? DesktopKind::Other
                                                            : DesktopKind::Sway;
        // Present for each session name but the one that takes it away, so a row needs a special
        // name only for what it lacks.
        s.wlClipboard = session != QLatin1StringView("no-wl-clipboard");
        s.wtype = session != QLatin1StringView("no-wtype");
        s.swaymsg = s.desktop == DesktopKind::Sway;
        // Announced on Wayland too. That gives the later check that xdotool was not run its
        // meaning: the sender has to decline a tool the session says is there.
        s.xdotool = true;
        // The refusal has to reach both clipboards: this one is the host's own, which the X11
        // tests read, while wl-copy below covers Wayland.
        host.clipboard().dropWrites = !world.clipboardTakes;
        // wl-copy exits with 0 even when the text was not kept, so its exit code proves nothing.
        // Only a read through wl-paste tells the two cases apart.
        host.shell().inputAnswer = [this](const QString &program, const QStringList &,
                                          const QByteArray &input) {
            if (program == QLatin1StringView("wl-copy") && world.clipboardTakes)
                clipboard = QString::fromUtf8(input);
            return ShellOutput{0, {}, {}, {}};
        };
        // Both lambdas capture this, so a Desktop has to stay where it was built and may not be
        // copied or moved.
        host.shell().answer = [this](const QString &program, const QStringList &arguments) {
            return answer(program, arguments);
        };
    }

    // Plays the command-line tools against the shared state. In the ShellOutput values the first
    // field is the exit code, the third the output and the fourth the error text.
    ShellOutput answer(const QString &program, const QStringList &arguments) {
        if (program == QLatin1StringView("wl-paste")) {
            if (!clipboard)
                return {1, {}, {}, "Nothing is copied\n"};
            return {0, {}, clipboard->toUtf8(), {}};
        }
        // A first argument of -t is a query for the tree; each other swaymsg call is taken as a
        // focus command below. value(0) gives an empty string when there are no arguments, so
        // nothing is read out of range.
        if (program == QLatin1StringView("swaymsg") && arguments.value(0) == "-t")
            return {0, {}, tree(), {}};
        if (program == QLatin1StringView("swaymsg")) {
            if (!world.containerExists)
                return {2, {}, {}, "Error: No matching node.\n"};
            // Takes the id from between '=' and ']'. For "[con_id=5] focus" the first section
            // leaves "5] focus" and the second "5", so focused becomes 5.
            if (world.focusTaken)
                focused = arguments.value(0).section('=', 1).section(']', 0, 0).toInt();
            // Success is reported even when the focus stayed put. The sender can notice that only
            // by asking for the tree again.
            return {0, {}, "[ { \"success\": true } ]", {}};
        }
        if (program == QLatin1StringView("wtype")) {
            if (world.wtypeCode == 0)
                typed << arguments.join(' ');
            // The error text comes with exit code 0 as well, so a successful send cannot depend on
            // that field being empty.
            return {world.wtypeCode, {}, {}, "Compositor does not support the virtual keyboard\n"};
        }
        // Other programs, xdotool among them, succeed silently. A wrongly chosen tool therefore
        // does not fail by itself; the tests find it in the list of programs run.
        return {0, {}, {}, {}};
    }

    // Built afresh from focused on each query, so a tree read after a focus command shows whether
    // the focus really moved.
    QByteArray tree() const {
        // Window 5 gets pid 105 and window 9 pid 109. The focused flag is computed, so at most one
        // of the two carries it.
        const auto window = [this](int id, const char *appId, const char *name) {
            return QJsonObject{{"id", id},
                               {"type", "con"},
                               {"app_id", appId},
                               {"name", name},
                               {"pid", 100 + id},
                               {"focused", focused == id},
                               {"nodes", QJsonArray{}}};
        };
        const QJsonObject workspace{
            {"id", 3},
            {"type", "workspace"},
            {"focused", false},
            {"nodes", QJsonArray{window(kOrigin, "foot", "foot"),
                                 window(kOther, "com.quilltide.des", "Quilltide")}}};
        const QJsonObject root{{"id", 1}, {"type", "root"}, {"nodes", QJsonArray{workspace}}};
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    // The compositor's window list (river and the like): foot and our own window, ours in
    // front. Activating foot answers as the world says, noting whether keys came first.
    test::FakeToplevelService &listWindows() {
        auto list = std::make_unique<test::FakeToplevelService>();
        // The last value marks the active window. It stays with our own window even after foot is
        // activated, because the answer below does not change the list.
        list->windows =
            QList<Toplevel>{{QString::number(kOrigin), "foot", "foot", false},
                            {QString::number(kOther), "com.quilltide.des", "Quilltide", true}};
        // Runs when the sender asks for an activation. The note about keys is taken first, before
        // the outcome is chosen, so it is also kept for activations that fail.
        list->answer = [this](const QString &) {
            typedBeforeActivation = !typed.isEmpty();
            if (!world.containerExists)
                return ToplevelActivation::Closed;
            if (!world.focusTaken)
                return ToplevelActivation::NotShown;
            return ToplevelActivation::Activated;
        };
        // The reference is taken before the move, since list is null afterwards. The object itself
        // stays at the same address and now belongs to the host's services, so the reference is
        // good only while they keep it.
        test::FakeToplevelService &kept = *list;
        host.services().registerToplevels(std::move(list));
        return kept;
    }
    // Stays false when no activation was asked for, so a test that relies on it also has to check
    // the activations where keys were typed.
    bool typedBeforeActivation = false;

    // Keeps call order and repeats, which lets a test look up what ran directly before a given
    // program.
    QStringList programs() {
        QStringList names;
        for (const auto &call : host.shell().calls)
            names << call.program;
        return names;
    }
};

// Asked from the clipboard code instead of being written out, so the rows follow a change of its
// wording.
const QString kRefused = CheckedClipboard::failureMessage();

} // namespace

// Test columns of these types need them known to the meta-type system. The macro has to stand
// outside any namespace, which is why the anonymous namespace is closed here and opened again
// below.
Q_DECLARE_METATYPE(World)
Q_DECLARE_METATYPE(SendResult)
Q_DECLARE_METATYPE(quilltide::OriginRoute)
Q_DECLARE_METATYPE(quilltide::DesktopKind)

namespace {

// How the desktop portal's remote keyboard answers on GNOME and KDE.
enum class Portal { Accepts, Refuses, DropsKeys, WindowKeepsKeyboard, NotOffered };

} // namespace

Q_DECLARE_METATYPE(Portal)

class TestSendProof : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. The pattern matches any text, so a
    // single Qt warning fails the row in which it appears.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Each row names a session, a target and how the world misbehaves, then the message and the
    // keys that may follow. A result of true can also mean no more than a proven copy; the message
    // tells which.
    void onlyWhatIsProvenIsReported_data() {
        // Rows stream their values in the order of these columns, and the types have to match. A
        // new column means a new value in every row.
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("target"); // "origin": back to foot (or the editor)
        QTest::addColumn<QString>("originApp");
        QTest::addColumn<World>("world");
        QTest::addColumn<SendResult>("result");
        QTest::addColumn<QString>("typed"); // the wtype arguments, empty when nothing typed

        const World fine;
        World refused;
        refused.clipboardTakes = false;
        World gone;
        gone.containerExists = false;
        World stubborn;
        stubborn.focusTaken = false;
        World noKeyboard;
        noKeyboard.wtypeCode = 1;
        // Modifiers go down in order and come up in reverse around the key: ctrl, shift, v, shift,
        // ctrl. -M presses, -m releases and -s 50 waits 50 milliseconds before the key.
        const QString pasteInTerminal = "-M ctrl -M shift -s 50 -k v -m shift -m ctrl";
        // Expected wherever the text was copied but the paste into foot could not be proven. It
        // still counts as a success, and the message hands the last step to the user.
        const SendResult copiedForFoot{true, "Copied \u2014 press Ctrl+Shift+V in foot"};

        QTest::newRow("sway clipboard")
            << "sway"
            << "clipboard"
            << "" << fine << SendResult{true, "Copied to clipboard"} << "";
        // wl-copy exits with 0 here, but wl-paste then finds nothing. Trusting the exit code would
        // report a copy that did not happen.
        QTest::newRow("sway clipboard refused")
            << "sway"
            << "clipboard"
            << "" << refused << SendResult{false, kRefused} << "";
        QTest::newRow("sway browser refused") << "sway"
                                              << "browser"
                                              << "" << refused << SendResult{false, kRefused} << "";
        // A named application on sway gets the copy message although wtype is present, and the
        // typed column stays empty.
        QTest::newRow("sway named application")
            << "sway"
            << "vscode"
            << "" << fine << SendResult{true, "Copied \u2014 press Ctrl+V in VS Code"} << "";
        // Pasting into other applications is not switched on in this test, so the message carries
        // the terminal's chord for the user to press.
        QTest::newRow("gnome terminal")
            << "gnome"
            << "terminal"
            << "" << fine << SendResult{true, "Copied \u2014 press Ctrl+Shift+V in your terminal"}
            << "";
        QTest::newRow("gnome named, refused") << "gnome"
                                              << "claude"
                                              << "" << refused << SendResult{false, kRefused} << "";
        // The world accepts everything here; what is missing is the means to read the text back,
        // and an unproven copy counts as refused.
        QTest::newRow("no wl-clipboard: nothing to prove it with")
            << "no-wl-clipboard"
            << "clipboard"
            << "" << fine << SendResult{false, kRefused} << "";
        QTest::newRow("back to foot")
            << "sway"
            << "origin"
            << "foot" << fine << SendResult{true, "Sent to foot"} << pasteInTerminal;
        // The title is still "foot" while the application id is an editor's. The message follows
        // the title and the chord follows the id, so Shift is absent.
        QTest::newRow("back to an editor")
            << "sway"
            << "origin"
            << "org.gnome.TextEditor" << fine << SendResult{true, "Sent to foot"}
            << "-M ctrl -s 50 -k v -m ctrl";
        // swaymsg exits with 2. The result is a failure because the window is gone, but the
        // message still says where the text is.
        QTest::newRow("origin closed")
            << "sway"
            << "origin"
            << "foot" << gone
            << SendResult{false, "Failed to send: foot is not open \u2014 copied to clipboard"}
            << "";
        // The focus command reports success, yet the tree still shows window 9 focused. Typing now
        // would paste into the wrong window, so no keys are expected.
        QTest::newRow("focus not taken") << "sway"
                                         << "origin"
                                         << "foot" << stubborn << copiedForFoot << "";
        // The focus moves to foot, then wtype exits with 1. The sender has to fall back to the
        // copy message instead of claiming that it sent.
        QTest::newRow("no virtual keyboard") << "sway"
                                             << "origin"
                                             << "foot" << noKeyboard << copiedForFoot << "";
        QTest::newRow("wtype missing") << "no-wtype"
                                       << "origin"
                                       << "foot" << fine << copiedForFoot << "";
        QTest::newRow("back, clipboard refused")
            << "sway"
            << "origin"
            << "foot" << refused << SendResult{false, kRefused} << "";
        QTest::newRow("x11 clipboard")
            << "x11"
            << "clipboard"
            << "" << fine << SendResult{true, "Copied to clipboard"} << "";
        QTest::newRow("x11 clipboard lost") << "x11"
                                            << "clipboard"
                                            << "" << refused << SendResult{false, kRefused} << "";
        QTest::newRow("x11 named, clipboard lost")
            << "x11"
            << "vscode"
            << "" << refused << SendResult{false, kRefused} << "";
    }

    // Runs one send on a fresh desktop and checks the message first, then the trail of commands
    // behind it, so a correct message reached by a forbidden step still fails.
    void onlyWhatIsProvenIsReported() {
        QFETCH(QString, session);
        QFETCH(QString, target);
        QFETCH(QString, originApp);
        QFETCH(World, world);
        QFETCH(SendResult, result);
        QFETCH(QString, typed);

        Desktop desktop(session, world);
        DesktopSender sender(&desktop.host.services());
        // "origin" is only a marker in the table. It is replaced by the real target id, and only
        // these rows give the sender a captured window.
        if (target == QLatin1StringView("origin")) {
            sender.setCaptureOrigin(CaptureOrigin{QString::number(Desktop::kOrigin), "foot",
                                                  CaptureOrigin::Kind::SwayContainer, originApp});
            target = SendTargetTable::originTargetId();
        }
        QCOMPARE(await(sender.sendToTarget("refined prompt", target)), result);
        // The list has to hold exactly one entry when keys are expected, so a chord typed twice
        // fails as well.
        QCOMPARE(desktop.typed, typed.isEmpty() ? QStringList{} : QStringList{typed});
        const QStringList programs = desktop.programs();
        // The X11 session is left out because xdotool is a legitimate tool there.
        if (session != QLatin1StringView("x11")) {
            // X11 tools reach no Wayland window: never run, so never trusted.
            QVERIFY2(!programs.contains("xdotool"), qPrintable(programs.join(' ')));
            // The text goes through standard input, never the process list.
            for (const auto &call : desktop.host.shell().calls)
                QVERIFY(!call.arguments.join(' ').contains("refined prompt"));
        }
        // Keys are typed only into the window sway was seen to focus.
        if (programs.contains("wtype")) {
            const qsizetype typedAt = programs.indexOf("wtype");
            // Searches backwards from wtype, so the call right before it has to be swaymsg. With
            // calls wl-copy, wl-paste, swaymsg, swaymsg, wtype, typedAt is 4 and the search gives
            // 3. Any other program in between would break the equality.
            QCOMPARE(programs.lastIndexOf("swaymsg", typedAt), typedAt - 1);
            QCOMPARE(desktop.focused, Desktop::kOrigin);
        }
        // Nothing happens in another window once the clipboard refused the text.
        if (!world.clipboardTakes) {
            // A focus change would already disturb the user, so even the tools that come before
            // typing must not have run.
            QVERIFY(!programs.contains("swaymsg"));
            QVERIFY(!programs.contains("xdotool"));
        }
    }

    // Crosses the user's switch with the portal's behaviour. Unless the keys were really pressed,
    // a row with an accepted copy expects the same message as with the switch off.
    void remoteKeyboardOnGnomeAndKde_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<Portal>("portal");
        QTest::addColumn<QString>("target");
        QTest::addColumn<World>("world");
        QTest::addColumn<SendResult>("result");
        QTest::addColumn<QString>("chord"); // the keysyms pressed, empty when none

        const World fine;
        World refused;
        refused.clipboardTakes = false;
        // X11 keysyms in hexadecimal, as the test below prints them: ffe3 is the left Control key,
        // ffe1 the left Shift key and 76 the letter v.
        const QString ctrlV = "ffe3 76";
        const QString ctrlShiftV = "ffe3 ffe1 76";
        const SendResult copiedForCode{true, "Copied \u2014 press Ctrl+V in VS Code"};
        const SendResult copiedForTerminal{true,
                                           "Copied \u2014 press Ctrl+Shift+V in your terminal"};

        for (const char *session : {"gnome", "kde"}) {
            const QString name = QString::fromLatin1(session);
            // The portal would accept here, so only the switch can be what keeps it from being
            // asked.
            QTest::addRow("%s off: the copy message, no portal", session)
                << name << false << Portal::Accepts << "vscode" << fine << copiedForCode << "";
            QTest::addRow("%s on: sent", session)
                << name << true << Portal::Accepts << "vscode" << fine
                << SendResult{true, "Sent to VS Code"} << ctrlV;
            QTest::addRow("%s on, refused: the copy message", session)
                << name << true << Portal::Refuses << "vscode" << fine << copiedForCode << "";
        }
        QTest::newRow("terminal: its chord")
            << "gnome" << true << Portal::Accepts << "terminal" << fine
            << SendResult{true, "Sent to your terminal"} << ctrlShiftV;
        QTest::newRow("terminal, refused")
            << "gnome" << true << Portal::Refuses << "terminal" << fine << copiedForTerminal << "";
        QTest::newRow("terminal, off")
            << "kde" << false << Portal::Accepts << "terminal" << fine << copiedForTerminal << "";
        // The portal grants the keyboard but the key presses fail. The grant alone must not be
        // reported as sent.
        QTest::newRow("a key not taken")
            << "gnome" << true << Portal::DropsKeys << "vscode" << fine << copiedForCode << "";
        // While our own window holds the keyboard, the chord would paste into it instead of VS
        // Code, so nothing may be pressed.
        QTest::newRow("our window keeps the keyboard")
            << "kde" << true << Portal::WindowKeepsKeyboard << "vscode" << fine << copiedForCode
            << "";
        QTest::newRow("clipboard refused: nothing pressed")
            << "gnome" << true << Portal::Accepts << "vscode" << refused
            << SendResult{false, kRefused} << "";
        QTest::newRow("clipboard target stays a copy")
            << "gnome" << true << Portal::Accepts << "clipboard" << fine
            << SendResult{true, "Copied to clipboard"} << "";
        // wlroots has its own road; the portal's keyboard is not asked there.
        QTest::newRow("sway: not through the portal")
            << "sway" << true << Portal::Accepts << "vscode" << fine << copiedForCode << "";
    }

    void remoteKeyboardOnGnomeAndKde() {
        QFETCH(QString, session);
        QFETCH(bool, switchedOn);
        QFETCH(Portal, portal);
        QFETCH(QString, target);
        QFETCH(World, world);
        QFETCH(SendResult, result);
        QFETCH(QString, chord);

        Desktop desktop(session, world);
        FakeRemoteDesktopService &keyboard = desktop.host.remoteDesktop();
        // The portal cases become three independent switches. Accepts leaves both failures off and
        // lets the window step aside.
        keyboard.refuses = portal == Portal::Refuses;
        keyboard.failsKeys = portal == Portal::DropsKeys;
        desktop.host.window().stepsAside = portal != Portal::WindowKeepsKeyboard;
        DesktopSender sender(&desktop.host.services());
        sender.setPasteIntoOthers(switchedOn);
        QCOMPARE(await(sender.sendToTarget("refined prompt", target)), result);

        // Flattens each chord into one string to compare with the table: the keys 0xffe3 and 0x76
        // become "ffe3 76". Two chords would give two entries and fail.
        QStringList pressed;
        for (const QList<quint32> &keys : std::as_const(keyboard.chords)) {
            QStringList names;
            for (const quint32 key : keys)
                names << QString::number(key, 16);
            pressed << names.join(' ');
        }
        QCOMPARE(pressed, chord.isEmpty() ? QStringList{} : QStringList{chord});
        // The desktop is asked only when a paste is wanted, and only after the text was copied.
        const bool wanted = switchedOn && session != QLatin1StringView("sway") &&
                            target != QLatin1StringView("clipboard") && world.clipboardTakes;
        // An exact count, so asking twice in one send fails just as asking without need does.
        QCOMPARE(keyboard.asked, wanted ? 1 : 0);
        // Our window steps aside only once the desktop granted the keyboard, and comes back
        // to show the message when the keys could not be pressed.
        const QStringList windowCalls = desktop.host.window().calls;
        // A refused request must leave our window where it is, since there is no paste to make
        // room for.
        QCOMPARE(windowCalls.contains("stepAside"), wanted && portal != Portal::Refuses);
        // After a successful paste the window stays aside, because bringing it back would take the
        // focus from the application that was pasted into.
        QCOMPARE(windowCalls.contains("unminimize"),
                 wanted && (portal == Portal::DropsKeys || portal == Portal::WindowKeepsKeyboard));
        if (!pressed.isEmpty())
            QCOMPARE(desktop.clipboard, std::optional<QString>("refined prompt"));
    }

    // The permission belongs to the session, not to one send: two sends share one request, and
    // only the end of the session leads to another.
    void remoteKeyboardAsksOncePerSession() {
        Desktop desktop("gnome", World{});
        FakeRemoteDesktopService &keyboard = desktop.host.remoteDesktop();
        DesktopSender sender(&desktop.host.services());
        sender.setPasteIntoOthers(true);
        QCOMPARE(await(sender.sendToTarget("one", "vscode")),
                 (SendResult{true, "Sent to VS Code"}));
        QCOMPARE(await(sender.sendToTarget("two", "vscode")),
                 (SendResult{true, "Sent to VS Code"}));
        QCOMPARE(keyboard.asked, 1);
        // The desktop ended the session, and the user says no the next time.
        keyboard.close();
        // Makes a stale grant visible: a sender that still relied on the closed session would not
        // meet this refusal.
        keyboard.refuses = true;
        QCOMPARE(await(sender.sendToTarget("three", "vscode")),
                 (SendResult{true, "Copied \u2014 press Ctrl+V in VS Code"}));
        QCOMPARE(keyboard.asked, 2);
        // Still the two chords of the first sends; the refused third one added none.
        QCOMPARE(keyboard.chords.size(), 2);
    }

    void pasteChordKeysyms() {
        // Modifiers come first and the key last, the order in which they have to be pressed.
        QCOMPARE(PasteChord::standard().keysyms(), (QList<quint32>{0xffe3, 0x76}));
        QCOMPARE(PasteChord::parse("Super+Alt+Insert").keysyms(),
                 (QList<quint32>{0xffeb, 0xffe9, 0xff63}));
        // An unknown key yields an empty list, not a lone Control. This differs from an unreadable
        // chord such as "Hyper+V", which parse replaces with the standard one.
        QCOMPARE(PasteChord::parse("Ctrl+NoSuchKey").keysyms(), QList<quint32>{});
    }

    // The route depends on the platform, the display system, the desktop kind and swaymsg
    // together. Several rows differ in one value to show which of them decides.
    void originRouteChoice_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<bool>("swaymsg");
        QTest::addColumn<OriginRoute>("route");
        // clang-format off
        QTest::newRow("X11")                  << "linux"   << false << DesktopKind::Other    << false << OriginRoute::X11Window;
        // On X11 the desktop kind does not matter; the same GNOME on Wayland has no route at all.
        QTest::newRow("GNOME on X11")         << "linux"   << false << DesktopKind::Gnome    << false << OriginRoute::X11Window;
        QTest::newRow("sway")                 << "linux"   << true  << DesktopKind::Sway     << true  << OriginRoute::SwayTree;
        // Sway without its command-line tool is still a wlroots compositor, so the window list
        // takes over.
        QTest::newRow("sway without swaymsg") << "linux"   << true  << DesktopKind::Sway     << false << OriginRoute::ForeignToplevel;
        // swaymsg is installed here but the desktop is not sway, so its presence alone must not
        // select the tree.
        QTest::newRow("Hyprland")             << "linux"   << true  << DesktopKind::Hyprland << true  << OriginRoute::ForeignToplevel;
        QTest::newRow("river, labwc, wayfire")<< "linux"   << true  << DesktopKind::Other    << false << OriginRoute::ForeignToplevel;
        QTest::newRow("GNOME on Wayland")     << "linux"   << true  << DesktopKind::Gnome    << false << OriginRoute::None;
        // Here too an installed swaymsg must not open a route that KDE does not have.
        QTest::newRow("KDE on Wayland")       << "linux"   << true  << DesktopKind::Kde      << true  << OriginRoute::None;
        // Wayland is false as on X11, so the platform has to be looked at before an X11 window is
        // assumed.
        QTest::newRow("macOS")                << "macos"   << false << DesktopKind::Other    << false << OriginRoute::None;
        QTest::newRow("Windows")              << "windows" << false << DesktopKind::Other    << false << OriginRoute::None;
        // clang-format on
    }

    void originRouteChoice() {
        QFETCH(QString, platform);
        QFETCH(bool, wayland);
        QFETCH(DesktopKind, desktop);
        QFETCH(bool, swaymsg);
        QFETCH(OriginRoute, route);
        DesktopSession session;
        session.wayland = wayland;
        session.desktop = desktop;
        session.swaymsg = swaymsg;
        // The tools are present in each row, so a difference in the route can come only from the
        // table's columns.
        session.wlClipboard = session.wtype = session.xdotool = true;
        QCOMPARE(CaptureRoute::originRoute(platform, session), route);
    }

    // The same promises as on sway, kept through activation answers instead of a tree: the proof
    // of focus is the compositor's Activated.
    void backThroughTheWindowList_data() {
        QTest::addColumn<QString>("originApp");
        QTest::addColumn<World>("world");
        QTest::addColumn<bool>("windowList"); // a window-list service is there at all
        QTest::addColumn<bool>("wtype");
        QTest::addColumn<SendResult>("result");
        QTest::addColumn<QString>("typed");

        const World fine;
        World refused;
        refused.clipboardTakes = false;
        World gone;
        gone.containerExists = false;
        World stubborn;
        stubborn.focusTaken = false;
        World noKeyboard;
        noKeyboard.wtypeCode = 1;
        const SendResult sent{true, "Sent to foot"};
        const SendResult byHand{true, "Copied — press Ctrl+Shift+V in foot"};
        const QString terminalKeys = "-M ctrl -M shift -s 50 -k v -m shift -m ctrl";
        // clang-format off
        QTest::newRow("back to foot")          << "foot" << fine << true << true << sent << terminalKeys;
        QTest::newRow("back to an editor")     << "org.gnome.TextEditor" << fine << true << true << sent << "-M ctrl -s 50 -k v -m ctrl";
        QTest::newRow("origin closed")         << "foot" << gone << true << true << SendResult{false, "Failed to send: foot is not open — copied to clipboard"} << "";
        // NotShown means the activation was not confirmed. The text is copied, so the user gets
        // the chord to press by hand.
        QTest::newRow("not activated in time") << "foot" << stubborn << true << true << byHand << "";
        QTest::newRow("no window list")        << "foot" << fine << false << true << byHand << "";
        QTest::newRow("wtype missing")         << "foot" << fine << true << false << byHand << "";
        // The activation succeeds and wtype fails afterwards, so the message must not be settled
        // by the activation alone.
        QTest::newRow("no virtual keyboard")   << "foot" << noKeyboard << true << true << byHand << "";
        QTest::newRow("clipboard refused")     << "foot" << refused << true << true << SendResult{false, kRefused} << "";
        // clang-format on
    }

    void backThroughTheWindowList() {
        QFETCH(QString, originApp);
        QFETCH(World, world);
        QFETCH(bool, windowList);
        QFETCH(bool, wtype);
        QFETCH(SendResult, result);
        QFETCH(QString, typed);
        Desktop desktop("river", world);
        // Overrides what the constructor chose for "river", and has to happen before the sender is
        // used.
        desktop.host.osInfo().session.wtype = wtype;
        // Null when the row has no window list. Below, the pointer is used either behind a check
        // or in rows that expect keys, which have a list.
        test::FakeToplevelService *list = windowList ? &desktop.listWindows() : nullptr;
        DesktopSender sender(&desktop.host.services());
        sender.setCaptureOrigin(CaptureOrigin{QString::number(Desktop::kOrigin), "foot",
                                              CaptureOrigin::Kind::WaylandToplevel, originApp});
        QCOMPARE(await(sender.sendToTarget("refined prompt", SendTargetTable::originTargetId())),
                 result);
        QCOMPARE(desktop.typed, typed.isEmpty() ? QStringList{} : QStringList{typed});
        // Keys only after the compositor reported the origin activated; no other tool is asked.
        QVERIFY(!desktop.typedBeforeActivation);
        // Exactly one activation, with the id "5": our own window is not activated, and foot is
        // not asked twice.
        if (!typed.isEmpty())
            QCOMPARE(list->activations, QStringList{QString::number(Desktop::kOrigin)});
        // When no paste can follow, the origin must not even be brought to the front, so the
        // checks for clipboard and wtype have to come before the activation.
        if (list && (!world.clipboardTakes || !wtype))
            QVERIFY(list->activations.isEmpty());
        const QStringList programs = desktop.programs();
        QVERIFY2(!programs.contains("xdotool") && !programs.contains("swaymsg"),
                 qPrintable(programs.join(' ')));
    }

    // The last column is what the clipboard holds after the send. Putting the user's text back is
    // right only once the paste went through; otherwise the refined text is still needed there.
    void keepMyClipboardPutsTheUsersTextBack_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<World>("world");
        QTest::addColumn<QString>("after");
        World gone;
        gone.containerExists = false;
        QTest::newRow("off: the sent text stays") << "sway" << false << World{} << "refined";
        QTest::newRow("on: the user's text is back") << "sway" << true << World{} << "mine";
        QTest::newRow("on, nothing pasted: the text stays to paste by hand")
            << "sway" << true << gone << "refined";
    }

    void keepMyClipboardPutsTheUsersTextBack() {
        QFETCH(QString, session);
        QFETCH(bool, keep);
        QFETCH(World, world);
        QFETCH(QString, after);
        Desktop desktop(session, world);
        // Set after construction and before the send, so it stands for what the user had copied
        // earlier.
        desktop.clipboard = QStringLiteral("mine");
        DesktopSender sender(&desktop.host.services());
        sender.setKeepClipboard(keep);
        sender.setCaptureOrigin(CaptureOrigin{QString::number(Desktop::kOrigin), "foot",
                                              CaptureOrigin::Kind::SwayContainer, "foot"});
        // The result is left aside, since the messages are covered above; only the clipboard
        // counts here.
        await(sender.sendToTarget("refined", SendTargetTable::originTargetId()));
        QCOMPARE(desktop.clipboard, std::optional<QString>(after));
    }

    void keepMyClipboardOnX11() {
        Desktop desktop("x11", World{});
        // On X11 the text lives in the host's clipboard, not in the one shared by wl-copy and
        // wl-paste, so it is preset and read back there.
        desktop.host.clipboard().text = QStringLiteral("mine");
        DesktopSender sender(&desktop.host.services());
        sender.setKeepClipboard(true);
        // xdotool has no scripted answer and simply exits with 0, which is enough here for the
        // send to count as done.
        QCOMPARE(await(sender.sendToTarget("refined", "vscode")),
                 (SendResult{true, "Sent to VS Code"}));
        QCOMPARE(desktop.host.clipboard().text, std::optional<QString>("mine"));
    }

    void terminalsAndTheirPasteKeys_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("chord");
        // Ids are listed as the applications report them, from bare names to reverse-domain ones;
        // both forms have to be recognised as terminals.
        for (const char *id : {"foot", "footclient", "kitty", "Alacritty", "org.wezfurlong.wezterm",
                               "org.gnome.Ptyxis", "org.kde.konsole", "org.gnome.Terminal"})
            QTest::newRow(id) << id << "Ctrl+Shift+V";
        QTest::newRow("editor") << "org.gnome.TextEditor"
                                << "Ctrl+V";
        // With no application id the plain chord is used, since nothing marks the window as a
        // terminal.
        QTest::newRow("unknown") << ""
                                 << "Ctrl+V";
        // The lookup ignores letter case: "FOOT" has to give the same chord as "foot".
        QTest::newRow("case") << "FOOT"
                              << "Ctrl+Shift+V";
    }

    void terminalsAndTheirPasteKeys() {
        QFETCH(QString, appId);
        QFETCH(QString, chord);
        QCOMPARE(TerminalTable::chordFor(appId).text(), chord);
    }

    // One chord has three spellings: the text shown to the user, the lower-case form for xdotool
    // and the press-and-release arguments for wtype.
    void pasteChordForms() {
        const PasteChord chord = PasteChord::parse("Ctrl+Shift+V");
        QCOMPARE(chord.text(), QStringLiteral("Ctrl+Shift+V"));
        QCOMPARE(chord.xdotoolKeys(), QStringLiteral("ctrl+shift+v"));
        QCOMPARE(chord.wtypeArguments().join(' '),
                 QStringLiteral("-M ctrl -M shift -s 50 -k v -m shift -m ctrl"));
        // wtype has its own names: Super becomes logo and Insert is written in lower case.
        QCOMPARE(PasteChord::parse("Super+Insert").wtypeArguments().join(' '),
                 QStringLiteral("-M logo -s 50 -k insert -m logo"));
        // Anything unreadable falls back to the chord almost every application knows.
        for (const char *bad : {"", "+", "Hyper+V", "Ctrl+"})
            QCOMPARE(PasteChord::parse(bad), PasteChord::standard());
    }

    void focusedSwayWindow_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id"); // 0: none
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("title");
        // The focused container 7 sits inside container 4, which is not focused itself, so the
        // search has to go down through levels without the flag.
        QTest::newRow("nested window")
            << QByteArray(R"({"type":"root","nodes":[{"type":"workspace","nodes":[
                 {"type":"con","id":4,"nodes":[{"type":"con","id":7,"focused":true,
                 "app_id":"foot","name":"~ - foot","pid":33}]}]}]})")
            << qint64(7) << "foot"
            << "~ - foot";
        // Floating windows are kept in floating_nodes instead of nodes. An XWayland window has a
        // null app_id, so its name is taken from the class in window_properties, here "code".
        QTest::newRow("floating xwayland")
            << QByteArray(R"({"type":"root","nodes":[{"type":"workspace","floating_nodes":[
                 {"type":"floating_con","id":8,"focused":true,"app_id":null,"pid":9,
                  "window_properties":{"class":"code"},"name":"main.cpp"}]}]})")
            << qint64(8) << "code"
            << "main.cpp";
        // A workspace can hold the focus when no window does. It has an id, 3, but is not a window
        // to send to, so the result is none.
        QTest::newRow("empty workspace focused")
            << QByteArray(R"({"type":"root","nodes":[{"type":"workspace","id":3,"focused":true}]})")
            << qint64(0) << ""
            << "";
        QTest::newRow("not json") << QByteArray("swaymsg: unable to connect") << qint64(0) << ""
                                  << "";
        // A string "7" is not accepted as an id. The window counts as absent instead of getting a
        // made-up id.
        QTest::newRow("id not a number")
            << QByteArray(R"({"type":"con","id":"7","focused":true,"app_id":"foot"})") << qint64(0)
            << ""
            << "";
    }

    void focusedSwayWindow() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, id);
        QFETCH(QString, appId);
        QFETCH(QString, title);
        const std::optional<SwayWindow> window = SwayTree::focused(json);
        // An id of 0 in the table stands for no window, so the presence of a result is checked
        // before its fields are read.
        QCOMPARE(window.has_value(), id != 0);
        if (window) {
            QCOMPARE(window->id, id);
            QCOMPARE(window->appId, appId);
            QCOMPARE(window->title, title);
        }
    }
};

// Runs without a GUI application, so no display is needed; clipboard, windows and keyboard are
// played by the fakes.
QTEST_GUILESS_MAIN(TestSendProof)
#include "tst_sendproof.moc"

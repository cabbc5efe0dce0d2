/*
 * Checks how text travels from DesktopSender to another program: it is written to the clipboard
 * first, then shell commands chosen by platform and target bring a window forward and paste. Fake
 * host services stand in for the shell, clipboard and operating system, so a test sets the
 * platform name and the shell's answer, awaits one send, and compares the SendResult, the recorded
 * calls and the clipboard text. Functions ending in _data supply the rows for the test of the same
 * name. Later tests wrap the sender in SendStatus, which turns a result into a message that a
 * timer clears.
 */
#include "awaittask.h"
#include "fakeclipboardservice.h"
#include "fakehostservices.h"
#include "fakeosinfo.h"
#include "fakeshellservice.h"
#include "tempdatadir.h"

#include "desktop/desktopplatform.h"
#include "desktop/desktopsender.h"
#include "desktop/pastescripts.h"
#include "desktop/sendstatus.h"
#include "desktop/sendtargettable.h"
#include "host/error.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;
using namespace std::chrono_literals;

namespace {

using Call = FakeShellService::Call;

// Builds the argument list expected when a window is looked up by name and activated in one
// command. The name sits at index 2, which is why the fake shells below read arguments.value(2) to
// learn which program is being searched for.
QStringList activate(const QString &name) {
    return {QStringLiteral("search"), QStringLiteral("--name"), name,
            QStringLiteral("windowactivate"), QStringLiteral("--sync")};
}

// A clipboard that refuses every write with a fixed message.
class FailingClipboard final : public ClipboardService {
public:
    explicit FailingClipboard(QString message)
        : m_message(std::move(message)) {}
    QCoro::Task<QString> readText() override { co_return QString(); }
    QCoro::Task<> writeText(QString) override {
        // The exception is stored in the returned task and comes out when the task is awaited, so
        // the sender meets it at its await and not at the call itself.
        throw Error(m_message);
        // Execution does not get here, but the keyword makes this function a coroutine. Without it
        // the body would be an ordinary function that throws before any task exists.
        co_return;
    }

private:
    QString m_message;
};

// A host whose clipboard fails; shell and OS information record as usual.
struct BrokenClipboardHost {
    // The raw shell pointer is taken before the move, because the local unique_ptr gives up its
    // object when it is handed to the services. The platform name is likewise set while the local
    // pointer still holds the fake.
    explicit BrokenClipboardHost(const QString &message, const QString &platform) {
        auto shellService = std::make_unique<FakeShellService>();
        auto os = std::make_unique<FakeOsInfo>();
        shell = shellService.get();
        os->platformName = platform;
        services.registerShell(std::move(shellService));
        services.registerOsInfo(std::move(os));
        services.registerClipboard(std::make_unique<FailingClipboard>(message));
    }
    HostServices services;
    // Points into an object handed over to services, so it must not be deleted here or used after
    // this host is gone.
    FakeShellService *shell = nullptr;
};

} // namespace

// These declarations have to stand at global scope, outside the unnamed namespace. They let the
// types travel through QTest::addColumn and QFETCH as QVariant values.
Q_DECLARE_METATYPE(QList<Call>)
Q_DECLARE_METATYPE(SendResult)
Q_DECLARE_METATYPE(std::optional<int>)

class TestSending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, because Qt drops the failOnWarning patterns when a
    // test function ends. The pattern matches everything, so a test that expects a warning has to
    // announce it with QTest::ignoreMessage before triggering it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void scriptsAreBuiltCharacterForCharacter() {
        // The leading newline, the indentation and the trailing spaces are part of the expected
        // script. Reformatting either the template or this literal alone breaks the comparison.
        const QString mac = QStringLiteral("\n"
                                           "        tell application \"Visual Studio Code\"\n"
                                           "          activate\n"
                                           "        end tell\n"
                                           "        delay 0.1\n"
                                           "        tell application \"System Events\"\n"
                                           "          keystroke \"v\" using command down\n"
                                           "        end tell\n"
                                           "      ");
        QCOMPARE(PasteScripts::macOS(QStringLiteral("Visual Studio Code")), mac);

        const QString windows =
            QStringLiteral("\n"
                           "        Add-Type -AssemblyName System.Windows.Forms\n"
                           "        $wshell = New-Object -ComObject wscript.shell\n"
                           "        $wshell.AppActivate('Claude Code')\n"
                           "        Start-Sleep -Milliseconds 100\n"
                           "        [System.Windows.Forms.SendKeys]::SendWait('^v')\n"
                           "      ");
        QCOMPARE(PasteScripts::windows(QStringLiteral("Claude Code")), windows);
    }

    void targetTableOrderNamesAndIcons() {
        QStringList ids, names;
        for (const SendTarget &target : SendTargetTable::targets()) {
            ids << target.id;
            names << target.name;
        }
        // Order matters here as well as content: the ids and names are collected in table order,
        // so moving a row fails the test even if nothing else changed.
        QCOMPARE(ids,
                 (QStringList{"clipboard", "claude", "claude-code", "cursor", "gemini", "openai",
                              "perplexity", "vscode", "windsurf", "browser", "terminal"}));
        QCOMPARE(names,
                 (QStringList{"Clipboard", "Claude", "Claude Code", "Cursor", "Gemini", "ChatGPT",
                              "Perplexity", "VS Code", "Windsurf", "Browser", "Terminal"}));
        QCOMPARE(SendTargetTable::defaultTargetId(), QStringLiteral("clipboard"));
        QVERIFY(!SendTargetTable::find(QStringLiteral("nope")));
        // The name shown to the user and the name used to find the window are separate: this row
        // is displayed as "VS Code" but activated as "Visual Studio Code".
        QCOMPARE(SendTargetTable::find(QStringLiteral("vscode"))->activationName,
                 QStringLiteral("Visual Studio Code"));

        // Three built-in names and values ending in .png, .svg or .jpg come back unchanged. Others
        // fall back to the clipboard icon, so "x.gif" and "sparkles" both give "clipboard".
        const QList<QPair<QString, QString>> icons{
            {"clipboard", "clipboard"}, {"globe", "globe"},        {"terminal", "terminal"},
            {":/a/b.png", ":/a/b.png"}, {"x.svg", "x.svg"},        {"x.jpg", "x.jpg"},
            {"x.gif", "clipboard"},     {"sparkles", "clipboard"}, {"", "clipboard"},
        };
        for (const auto &[icon, shown] : icons)
            QCOMPARE(SendTargetTable::resolveIcon(icon), shown);
        // An icon in the table that resolveIcon does not recognise would quietly turn into the
        // clipboard icon. Requiring each one to resolve to itself catches that when a target is
        // added.
        for (const SendTarget &target : SendTargetTable::targets())
            QCOMPARE(SendTargetTable::resolveIcon(target.icon), target.icon);
    }

    void platformDetection() {
        // Platform names are matched exactly, including case: "macos" is recognised while "MacOS"
        // falls through to Linux, the answer for unknown names such as "freebsd" too.
        QCOMPARE(PlatformDetection::fromPlatformName("macos"), DesktopPlatform::MacOS);
        QCOMPARE(PlatformDetection::fromPlatformName("windows"), DesktopPlatform::Windows);
        QCOMPARE(PlatformDetection::fromPlatformName("linux"), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::fromPlatformName("freebsd"), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::fromPlatformName("MacOS"), DesktopPlatform::Linux);

        // Descriptions are searched for a telling part instead of being compared whole, so the
        // rest of a browser-style string does not matter. Text without such a part counts as
        // Linux.
        QCOMPARE(PlatformDetection::fromDescription("Mozilla/5.0 (Macintosh; Intel Mac OS X)"),
                 DesktopPlatform::MacOS);
        QCOMPARE(PlatformDetection::fromDescription("Mozilla/5.0 (Windows NT 10.0; Win64)"),
                 DesktopPlatform::Windows);
        QCOMPARE(PlatformDetection::fromDescription("debian"), DesktopPlatform::Linux);

        // Without an OS information service the build's own platform is used.
        HostServices bare;
        // Linux is the expected fallback, so these two checks assume that the test is built for
        // Linux. A null host takes the same route as a host without the service.
        QCOMPARE(PlatformDetection::detect(&bare), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::detect(nullptr), DesktopPlatform::Linux);
    }

    // Each row gives the complete list of shell calls, in order. Linux paste targets need two
    // xdotool calls, one to activate and one to press the keys, while macOS and Windows do both in
    // a single script. An empty list means that the clipboard is the whole delivery.
    void sendRunsThePlatformsCommands_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<QString>("message");

        const auto xdotool = QStringLiteral("xdotool");
        const QStringList ctrlV{"key", "ctrl+v"};
        QTest::newRow("linux vscode")
            << "linux"
            << "vscode" << QList<Call>{{xdotool, activate("Visual Studio Code")}, {xdotool, ctrlV}}
            << "Sent to VS Code";
        QTest::newRow("linux claude-code")
            << "linux"
            << "claude-code" << QList<Call>{{xdotool, activate("Claude Code")}, {xdotool, ctrlV}}
            << "Sent to Claude Code";
        QTest::newRow("linux openai")
            << "linux"
            << "openai" << QList<Call>{{xdotool, activate("ChatGPT")}, {xdotool, ctrlV}}
            << "Sent to ChatGPT";
        QTest::newRow("macos claude")
            << "macos"
            << "claude" << QList<Call>{{"osascript", {"-e", PasteScripts::macOS("Claude")}}}
            << "Sent to Claude";
        QTest::newRow("macos vscode")
            << "macos"
            << "vscode"
            << QList<Call>{{"osascript", {"-e", PasteScripts::macOS("Visual Studio Code")}}}
            << "Sent to VS Code";
        QTest::newRow("windows cursor")
            << "windows"
            << "cursor"
            << QList<Call>{{"powershell", {"-Command", PasteScripts::windows("Cursor")}}}
            << "Sent to Cursor";
        // The fake reports every window as found, so the search stops at the first terminal in the
        // list. Terminals get ctrl+shift+v instead of ctrl+v, and the message names the program
        // that was found, not the "Terminal" target.
        QTest::newRow("linux terminal") << "linux"
                                        << "terminal"
                                        << QList<Call>{{xdotool, activate("gnome-terminal")},
                                                       {xdotool, {"key", "ctrl+shift+v"}}}
                                        << "Sent to gnome-terminal";
        QTest::newRow("macos terminal")
            << "macos"
            << "terminal" << QList<Call>{{"osascript", {"-e", PasteScripts::macOS("Terminal")}}}
            << "Sent to Terminal";
        // No script is run for a terminal on Windows. The send still succeeds, and the message
        // tells the user to paste by hand.
        QTest::newRow("windows terminal")
            << "windows"
            << "terminal" << QList<Call>{} << "Copied to clipboard. Paste in terminal.";
        QTest::newRow("clipboard") << "linux"
                                   << "clipboard" << QList<Call>{} << "Copied to clipboard";
        // An id that is not in the table behaves like the clipboard target: the result is a
        // success, not an error.
        QTest::newRow("unknown id") << "macos"
                                    << "notepad" << QList<Call>{} << "Copied to clipboard";
        QTest::newRow("browser") << "linux"
                                 << "browser" << QList<Call>{}
                                 << "Copied to clipboard. Switch to browser and paste (Ctrl/Cmd+V)";
    }

    void sendRunsThePlatformsCommands() {
        QFETCH(QString, platform);
        QFETCH(QString, target);
        QFETCH(QList<Call>, calls);
        QFETCH(QString, message);

        // Declared before the host so that it is destroyed after it; the host is given this
        // directory's path.
        TempDataDir data;
        FakeHostServices host(data.path());
        host.osInfo().platformName = platform;
        // xdotool finds its window; the macOS and Windows scripts' exit codes are not looked
        // at, so a non-zero one still counts as sent.
        host.shell().answer = [](const QString &program, const QStringList &) {
            if (program == QLatin1StringView("xdotool"))
                return ShellOutput{0, {}, {}, {}};
            return ShellOutput{1, {}, {}, QByteArrayLiteral("not authorised")};
        };
        DesktopSender sender(&host.services());
        // Leading spaces, inner line breaks and trailing whitespace are all there on purpose, so
        // that trimming anywhere on the way would show in the clipboard check.
        const QString text = QStringLiteral("  Refined prompt\nwith lines  \n");

        const SendResult result = await(sender.sendToTarget(text, target));

        QCOMPARE(result, (SendResult{true, message}));
        // The sizes have to be compared first. A failed QCOMPARE leaves the function, so the loop
        // below cannot index past the recorded calls.
        QCOMPARE(host.shell().calls.size(), calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            QCOMPARE(host.shell().calls[i].program, calls[i].program);
            QCOMPARE(host.shell().calls[i].arguments, calls[i].arguments);
        }
        // The clipboard keeps exactly what was sent, untrimmed, for every kind of target.
        QCOMPARE(host.clipboard().text, std::optional<QString>(text));
        // One write per send, including the terminal row with its separate search step: the text
        // is not copied again for each command.
        QCOMPARE(host.clipboard().writes, 1);
    }

    // An exit code of zero from the search is what allows the keystroke. In the "no window" row
    // the search returns 1, so one call is expected and the keystroke's own code of 0 is not used.
    void linuxPasteNeedsTheWindowToExist_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<int>>("searchCode");
        QTest::addColumn<std::optional<int>>("keyCode");
        QTest::addColumn<int>("calls");
        QTest::addColumn<SendResult>("result");
        const std::optional<int> none;
        QTest::newRow("window found") << "vscode" << std::optional(0) << std::optional(0) << 2
                                      << SendResult{true, "Sent to VS Code"};
        QTest::newRow("no window") << "vscode" << std::optional(1) << std::optional(0) << 1
                                   << SendResult{false, "Failed to send: VS Code is not open "
                                                        "\u2014 copied to clipboard"};
        // A search that ended without an exit code is treated like one that found nothing. It must
        // not be mistaken for success just because no non-zero code was reported.
        QTest::newRow("search killed") << "claude-code" << none << std::optional(0) << 1
                                       << SendResult{false, "Failed to send: Claude Code is not "
                                                            "open \u2014 copied to clipboard"};
        // Both calls are made here, and the second one fails. The message then comes from the
        // command's error output, cut to its first line: "Can't open display\nmore" becomes "Can't
        // open display".
        QTest::newRow("keystroke refused")
            << "cursor" << std::optional(0) << std::optional(1) << 2
            << SendResult{false, "Failed to send: Can't open display"};
    }

    void linuxPasteNeedsTheWindowToExist() {
        QFETCH(QString, target);
        QFETCH(std::optional<int>, searchCode);
        QFETCH(std::optional<int>, keyCode);
        QFETCH(int, calls);
        QFETCH(SendResult, result);

        TempDataDir data;
        FakeHostServices host(data.path());
        host.shell().answer = [&](const QString &, const QStringList &arguments) {
            // The first argument tells the two commands apart, "search" or "key". When the row has
            // no exit code, the second field is filled instead, so the output describes a process
            // that ended without returning one.
            if (arguments.first() == QLatin1StringView("search"))
                return ShellOutput{
                    searchCode, searchCode ? std::nullopt : std::optional(9), {}, {}};
            // The error text is present even when keyCode is 0, so the "window found" row also
            // shows that error output alone does not make a send fail.
            return ShellOutput{keyCode, {}, {}, QByteArrayLiteral("Can't open display\nmore")};
        };
        // The temporary sender lives until the end of this full expression, which includes the
        // await. Storing the task and awaiting it in a later statement would destroy the sender
        // while its coroutine might still need it.
        QCOMPARE(await(DesktopSender(&host.services()).sendToTarget("text", target)), result);
        QCOMPARE(host.shell().calls.size(), calls);
        // No keystroke unless the window was activated: it would land in whatever has the focus.
        if (calls == 1)
            QCOMPARE(host.shell().calls[0].arguments[0], QStringLiteral("search"));
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral("text")));
    }

    void linuxTerminalUsesTheFirstOneOpen_data() {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("searched");
        QTest::addColumn<QString>("message");
        // Two terminals are open, but the search follows the sender's list and stops at the first
        // match. With xfce4-terminal found as the third entry, kitty is not searched for at all.
        QTest::newRow("third open") << QStringList{"xfce4-terminal", "kitty"}
                                    << QStringList{"gnome-terminal", "konsole", "xfce4-terminal"}
                                    << "Sent to xfce4-terminal";
        // Finding no terminal means the whole list was searched. That still counts as a success,
        // because the text is on the clipboard and the message says what to do next.
        QTest::newRow("none open") << QStringList{} << DesktopSender::linuxTerminals()
                                   << "Copied to clipboard. Paste in terminal.";
        QTest::newRow("last open")
            << QStringList{"ptyxis"} << DesktopSender::linuxTerminals() << "Sent to ptyxis";
    }

    void linuxTerminalUsesTheFirstOneOpen() {
        QFETCH(QStringList, open);
        QFETCH(QStringList, searched);
        QFETCH(QString, message);

        TempDataDir data;
        FakeHostServices host(data.path());
        host.shell().answer = [&](const QString &, const QStringList &arguments) {
            // Only a search can fail here; the keystroke gets 0. A window counts as missing when
            // the name at index 2 is not in this row's list of open terminals.
            const bool missing = arguments.first() == QLatin1StringView("search") &&
                                 !open.contains(arguments.value(2));
            return ShellOutput{missing ? 1 : 0, {}, {}, {}};
        };
        const SendResult result =
            await(DesktopSender(&host.services()).sendToTarget("t", "terminal"));
        QCOMPARE(result, (SendResult{true, message}));
        QStringList tried;
        QStringList keys;
        for (const Call &call : host.shell().calls) {
            if (call.arguments.first() == QLatin1StringView("search"))
                tried << call.arguments.value(2);
            else
                keys << call.arguments.join(QLatin1Char(' '));
        }
        QCOMPARE(tried, searched);
        // One keystroke at most, whatever the number of searches. A second one would paste the
        // text twice.
        QCOMPARE(keys, open.isEmpty() ? QStringList{} : QStringList{"key ctrl+shift+v"});
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral("t")));
    }

    void backToTheCapturedWindow_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("windowId");
        QTest::addColumn<int>("activateCode");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<SendResult>("result");
        const QString xdotool = QStringLiteral("xdotool");
        // This local list hides the activate() helper inside this function. It differs from the
        // helper's result: a captured window is addressed directly by its id, with no search by
        // name.
        const QStringList activate{"windowactivate", "--sync", "41943047"};
        const QStringList ctrlV{"key", "ctrl+v"};
        const SendResult gone{false, "Failed to send: notes.txt - Editor is not open \u2014 "
                                     "copied to clipboard"};
        QTest::newRow("live") << "linux"
                              << "41943047" << 0
                              << QList<Call>{{xdotool, activate}, {xdotool, ctrlV}}
                              << SendResult{true, "Sent to notes.txt - Editor"};
        // A window that has closed since the capture makes the activation fail, and the keystroke
        // is left out. The message uses the captured title, since no table entry describes this
        // target.
        QTest::newRow("gone") << "linux"
                              << "41943047" << 1 << QList<Call>{{xdotool, activate}} << gone;
        // Only xdotool can have named the window, whatever the platform answers.
        QTest::newRow("other platform")
            << "macos"
            << "41943047" << 0 << QList<Call>{{xdotool, activate}, {xdotool, ctrlV}}
            << SendResult{true, "Sent to notes.txt - Editor"};
        // A stored id that is not a number never reaches xdotool's argument list.
        QTest::newRow("option as id") << "linux"
                                      << "--help" << 0 << QList<Call>{} << gone;
        QTest::newRow("id with space") << "linux"
                                       << "12 34" << 0 << QList<Call>{} << gone;
    }

    void backToTheCapturedWindow() {
        QFETCH(QString, platform);
        QFETCH(QString, windowId);
        QFETCH(int, activateCode);
        QFETCH(QList<Call>, calls);
        QFETCH(SendResult, result);

        TempDataDir data;
        FakeHostServices host(data.path());
        host.osInfo().platformName = platform;
        host.shell().answer = [&](const QString &, const QStringList &arguments) {
            // The row's exit code applies to the activation alone, so a failure in these rows
            // cannot come from the keystroke.
            const bool activating = arguments.first() == QLatin1StringView("windowactivate");
            return ShellOutput{activating ? activateCode : 0, {}, {}, {}};
        };
        DesktopSender sender(&host.services());
        sender.setCaptureOrigin(CaptureOrigin{windowId, QStringLiteral("notes.txt - Editor")});
        // The condition picks out the two rows with malformed ids. The expected warning has to be
        // registered before the send, because init() makes unannounced warnings fail. Registering
        // it for the other rows would fail as well, since Qt reports an ignored message that did
        // not arrive.
        if (windowId.contains(QLatin1Char('-')) || windowId.contains(QLatin1Char(' ')))
            QTest::ignoreMessage(QtWarningMsg, qPrintable("Not a window id: " + windowId));

        const SendResult sent =
            await(sender.sendToTarget("back", SendTargetTable::originTargetId()));
        QCOMPARE(sent, result);
        QCOMPARE(host.shell().calls.size(), calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            QCOMPARE(host.shell().calls[i].program, calls[i].program);
            QCOMPARE(host.shell().calls[i].arguments, calls[i].arguments);
        }
        // The text is on the clipboard in the failing rows too, which is what lets the message
        // promise "copied to clipboard".
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral("back")));
    }

    void backToTargetFollowsTheOrigin() {
        TempDataDir data;
        FakeHostServices host(data.path());
        DesktopSender sender(&host.services());
        // The origin target exists only while the sender holds a capture origin, so its id means
        // nothing to a new sender.
        QVERIFY(!sender.originTarget());
        // Without an origin the id is unknown and the text only goes to the clipboard.
        QCOMPARE(await(sender.sendToTarget("t", SendTargetTable::originTargetId())),
                 (SendResult{true, "Copied to clipboard"}));
        QVERIFY(host.shell().calls.isEmpty());

        // Wayland gives no window: an empty origin is no origin.
        sender.setCaptureOrigin(CaptureOrigin{});
        QVERIFY(!sender.captureOrigin());

        sender.setCaptureOrigin(CaptureOrigin{"7", "Terminal"});
        const std::optional<SendTarget> target = sender.originTarget();
        // Has to come before the dereferences below, because it leaves the test when the optional
        // is empty.
        QVERIFY(target);
        QCOMPARE(target->name, QStringLiteral("Back to Terminal"));
        QCOMPARE(target->method, SendMethod::PasteIntoWindow);
        QCOMPARE(SendTargetTable::resolveIcon(target->icon), target->icon);
        QVERIFY(!SendTargetTable::find(target->id)); // never part of the fixed table
    }

    void originTitlesAreShortened() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9D"); // two UTF-16 units
        // Whitespace is collapsed first: "  a\n\tb  " becomes "a b". Titles over 30 UTF-16 units
        // then keep 14 from the start and 15 from the end around an ellipsis, so 31 becomes 14 + 1
        // + 15 = 30. If a cut would fall inside the emoji, that side gives up one more unit and
        // the result has 29. Web addresses and a plain "and/or" are not treated as paths.
        const QList<QPair<QString, QString>> cases{
            {"Inbox", "Inbox"},
            {"  a\n\tb  ", "a b"},
            {"", "previous window"},
            {" \n ", "previous window"},
            {QString(30, 'x'), QString(30, 'x')},
            // Cut in the middle: the document's and the program's names both stay.
            {QString(31, 'x'), QString(14, 'x') + QChar(0x2026) + QString(15, 'x')},
            // A cut that would split the emoji takes it whole.
            {QString(13, 'x') + emoji + QString(20, 'x'),
             QString(13, 'x') + QChar(0x2026) + QString(15, 'x')},
            {QString(20, 'x') + emoji + QString(14, 'x'),
             QString(14, 'x') + QChar(0x2026) + QString(14, 'x')},
            {QString(12, 'x') + emoji + QString(20, 'x'),
             QString(12, 'x') + emoji + QChar(0x2026) + QString(15, 'x')},
            // Paths shrink to the file's name.
            {"*/home/ann/notes.md - Mousepad", "*notes.md - Mousepad"},
            {"~/src/app/main.cpp (src) - VIM", "main.cpp (src) - VIM"},
            {"https://x.org/a - Web", "https://x.org/a - Web"},
            {"and/or - Editor", "and/or - Editor"},
        };
        for (const auto &[title, shown] : cases) {
            QCOMPARE(SendTargetTable::shortTitle(title), shown);
            // The size counts UTF-16 units, the ellipsis included, so an emoji uses up two of the
            // allowed units.
            QVERIFY(shown.size() <= SendTargetTable::kMaxOriginTitle);
        }
        // The limit covers the title alone, not the prefix: 40 letters shrink to 30, and "Back to
        // " brings the whole name to 38.
        QCOMPARE(SendTargetTable::originTarget({"1", QString(40, 'y')}).name,
                 "Back to " + QString(14, 'y') + QChar(0x2026) + QString(15, 'y'));
    }

    void linuxWaitsKeepTheEventLoopRunning_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("minimumMs");
        // The minimum is the pause between activating the window and pressing the paste keys.
        // Applications get at least 200 ms and terminals at least 100 ms.
        QTest::newRow("application") << "claude" << 200;
        QTest::newRow("terminal") << "terminal" << 100;
    }

    void linuxWaitsKeepTheEventLoopRunning() {
        QFETCH(QString, target);
        QFETCH(int, minimumMs);

        TempDataDir data;
        FakeHostServices host(data.path());
        QElapsedTimer clock;
        QList<qint64> at;
        host.shell().answer = [&](const QString &, const QStringList &) {
            // Notes the time of each shell call. The first entry belongs to the activation and the
            // second to the keystroke, so their difference is the pause being measured.
            at << clock.elapsed();
            return ShellOutput{0, {}, {}, {}};
        };
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        // Ticks every 10 ms, so a pause of 100 ms leaves room for about ten. Asking for three
        // below tolerates a slow machine, while a blocking sleep would keep the timer from firing
        // during the pause.
        ticker.start(10);

        clock.start();
        const SendResult result = await(DesktopSender(&host.services()).sendToTarget("x", target));
        QVERIFY(result.success);
        // Guards the two index accesses that follow, and shows that one search and one keystroke
        // were enough.
        QCOMPARE(at.size(), 2);
        QVERIFY2(at[1] - at[0] >= minimumMs, qPrintable(QString::number(at[1] - at[0])));
        // The wait is a timer, not a sleep: other events were served meanwhile.
        QVERIFY(ticks >= 3);
    }

    void pasteFailuresBecomeMessages_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("linux, xdotool missing")
            << "linux"
            << "vscode"
            << "Failed to start xdotool: No such file"
            << "Failed to send: Failed to start xdotool: No such file";
        QTest::newRow("empty message") << "windows"
                                       << "gemini"
                                       << ""
                                       << "Failed to send: Unknown error";
        // Terminal failures start with "Failed:", those of application windows with "Failed to
        // send:". The two prefixes come from different paths through the sender, so both need
        // rows.
        QTest::newRow("macos terminal") << "macos"
                                        << "terminal"
                                        << "osascript refused"
                                        << "Failed: osascript refused";
        QTest::newRow("macos terminal, empty message") << "macos"
                                                       << "terminal"
                                                       << ""
                                                       << "Failed: Unknown error";
    }

    void pasteFailuresBecomeMessages() {
        QFETCH(QString, platform);
        QFETCH(QString, target);
        QFETCH(QString, error);
        QFETCH(QString, message);

        TempDataDir data;
        FakeHostServices host(data.path());
        host.osInfo().platformName = platform;
        // The return type is spelled out because the body only throws. Left to deduction it would
        // be void, which does not fit a callback that returns ShellOutput.
        host.shell().answer = [error](const QString &, const QStringList &) -> ShellOutput {
            throw Error(error);
        };
        const SendResult result =
            await(DesktopSender(&host.services()).sendToTarget(QStringLiteral("text"), target));
        QCOMPARE(result, (SendResult{false, message}));
        // The clipboard is written before the shell is asked for anything, so the text is still
        // there to paste by hand after the command fails.
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral("text")));
    }

    void linuxTerminalLoopTriesEachTerminal() {
        TempDataDir data;
        FakeHostServices host(data.path());

        // Every start fails: each is tried once, then the text is left on the clipboard. foot
        // has no X11 windows to search for.
        host.shell().failWith = QStringLiteral("cannot start xdotool");
        SendResult result = await(DesktopSender(&host.services()).sendToTarget("t", "terminal"));
        QCOMPARE(result, (SendResult{true, "Copied to clipboard. Paste in terminal."}));
        QStringList tried;
        for (const Call &call : host.shell().calls)
            tried << call.arguments.value(2);
        // The first comparison ties the attempts to the sender's own list. The one after it spells
        // the list out, so changing the list itself also fails.
        QCOMPARE(tried, DesktopSender::linuxTerminals());
        QCOMPARE(tried, (QStringList{"gnome-terminal", "konsole", "xfce4-terminal", "terminator",
                                     "alacritty", "kitty", "wezterm", "ptyxis"}));

        // A failing paste keystroke moves on too; the next terminal that goes through wins.
        host.shell().failWith.clear();
        // Forgets the first run's searches, so the count at the end covers the second run alone.
        host.shell().calls.clear();
        int keystrokes = 0;
        host.shell().answer = [&](const QString &, const QStringList &arguments) {
            // The counter goes up only for keystrokes, because the left side of the condition is
            // checked first. The first keystroke throws and later ones succeed.
            if (arguments.first() == QLatin1StringView("key") && ++keystrokes == 1)
                throw Error(QStringLiteral("keystroke refused"));
            return ShellOutput{0, {}, {}, {}};
        };
        result = await(DesktopSender(&host.services()).sendToTarget("t", "terminal"));
        QCOMPARE(result, (SendResult{true, "Sent to konsole"}));
        // Search and failed keystroke for gnome-terminal, then search and keystroke for konsole: 2
        // + 2 = 4 calls.
        QCOMPARE(host.shell().calls.size(), 4);
    }

    void clipboardFailures_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // A failed clipboard write is worded like other failures of the same target: "Failed to
        // send:" for an application, "Failed:" for the browser and the terminal.
        QTest::newRow("paste target") << "claude"
                                      << "clipboard busy"
                                      << "Failed to send: clipboard busy";
        QTest::newRow("browser") << "browser"
                                 << "clipboard busy"
                                 << "Failed: clipboard busy";
        QTest::newRow("browser, empty") << "browser"
                                        << ""
                                        << "Failed: Unknown error";
        QTest::newRow("terminal") << "terminal"
                                  << ""
                                  << "Failed: Unknown error";
    }

    void clipboardFailures() {
        QFETCH(QString, target);
        QFETCH(QString, error);
        QFETCH(QString, message);
        BrokenClipboardHost host(error, QStringLiteral("linux"));
        const SendResult result = await(DesktopSender(&host.services).sendToTarget("t", target));
        QCOMPARE(result, (SendResult{false, message}));
        // Nothing is activated when the text never reached the clipboard.
        QVERIFY(host.shell->calls.isEmpty());
    }

    void clipboardTargetLetsAFailedWriteThrough() {
        BrokenClipboardHost host(QStringLiteral("clipboard busy"), QStringLiteral("linux"));
        // An unknown id shares the clipboard target's path, including its errors: the exception
        // leaves the sender instead of becoming a failed SendResult as it does for other targets.
        for (const QString &target : {QStringLiteral("clipboard"), QStringLiteral("unknown")}) {
            try {
                await(DesktopSender(&host.services).sendToTarget("t", target));
                // Reached only if the send did not throw. QFAIL records the failure and returns,
                // so the catch below does not swallow it; without this line a missing exception
                // would go unnoticed.
                QFAIL("the write failure should reach the caller");
            } catch (const Error &error) {
                QCOMPARE(error.message(), QStringLiteral("clipboard busy"));
            }
        }
    }

    void missingShellServiceIsAFailedSend() {
        HostServices services;
        auto clipboard = std::make_unique<FakeClipboardService>();
        // Taken before ownership moves to the services, so that the written text can still be read
        // afterwards.
        FakeClipboardService *board = clipboard.get();
        services.registerClipboard(std::move(clipboard));
        // The clipboard is registered but the shell is not. The missing service turns up only at
        // the paste step, after the text has been copied, and is reported as a result and not
        // thrown.
        const SendResult result = await(DesktopSender(&services).sendToTarget("t", "cursor"));
        QCOMPARE(result, (SendResult{false, "Failed to send: The shell service is not available"}));
        QCOMPARE(board->text, std::optional<QString>(QStringLiteral("t")));
    }

    void outsideTheHostUsesTheApplicationClipboard() {
        // Empties the real application clipboard first, so that text left from earlier cannot make
        // the final comparison pass.
        QGuiApplication::clipboard()->clear();
        const QString text = QStringLiteral("outside\n");
        // The target is not looked at: nothing can be activated without the host.
        const SendResult result = await(DesktopSender(nullptr).sendToTarget(text, "vscode"));
        QCOMPARE(result, (SendResult{true, "Copied to clipboard"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    void statusIgnoresBlankTextAndShowsEveryAnswer() {
        TempDataDir data;
        FakeHostServices host(data.path());
        DesktopSender sender(&host.services());
        SendStatus status;
        QCOMPARE(status.displayTime(), 3000ms);

        status.show(QStringLiteral("earlier"));
        // Text made up of whitespace ends the send before it touches anything: nothing is written,
        // and the message already showing is neither cleared nor replaced.
        await(status.send(sender, QStringLiteral(" \n\t "), QStringLiteral("clipboard")));
        QCOMPARE(host.clipboard().writes, 0);
        QCOMPARE(status.message(), QStringLiteral("earlier"));

        // A failure shows its message in the same place as a success.
        host.shell().failWith = QStringLiteral("no xdotool");
        // Created after the first two steps, so it counts only the changes made by the next send.
        QSignalSpy changes(&status, &SendStatus::messageChanged);
        // Not blank, since it holds an x, so it is sent with its surrounding spaces. Blankness
        // decides whether to send, not what is sent.
        await(status.send(sender, QStringLiteral(" x "), QStringLiteral("claude")));
        QCOMPARE(changes.size(), 2); // cleared first, then the answer
        QCOMPARE(changes[0][0].toString(), QString());
        QCOMPARE(status.message(), QStringLiteral("Failed to send: no xdotool"));
        QVERIFY(!status.succeeded());
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral(" x ")));

        host.shell().failWith.clear();
        await(status.send(sender, QStringLiteral("y"), QStringLiteral("claude")));
        QCOMPARE(status.message(), QStringLiteral("Sent to Claude"));
        QVERIFY(status.succeeded());
    }

    void statusShowsNothingWhenTheSendThrows() {
        BrokenClipboardHost host(QStringLiteral("clipboard busy"), QStringLiteral("linux"));
        SendStatus status;
        // SendStatus catches the exception that the clipboard target lets through and logs it. The
        // warning is announced here because init() would otherwise fail the test.
        QTest::ignoreMessage(QtWarningMsg, "Send failed: clipboard busy");
        await(status.send(DesktopSender(&host.services), QStringLiteral("x"),
                          QStringLiteral("clipboard")));
        // The message was cleared when the send began, and with no result there is nothing to put
        // in its place.
        QCOMPARE(status.message(), QString());
    }

    void laterSendsDoNotCancelEarlierTimers() {
        TempDataDir data;
        FakeHostServices host(data.path());
        DesktopSender sender(&host.services());
        // Long enough to fit a second send in between. The first message appears at about 0 ms and
        // the second at 300, the first timer clears the display at about 600, and the second timer
        // fires at about 900.
        const auto displayTime = 600ms;
        SendStatus status(displayTime);
        QElapsedTimer clock;
        qint64 clearedAt = -1;
        connect(&status, &SendStatus::messageChanged, this, [&](const QString &message) {
            // Records the first clearing after each reset to -1. Until the clock is started it is
            // not valid, so the clearing at the beginning of the first send is left out.
            if (message.isEmpty() && clearedAt < 0 && clock.isValid())
                clearedAt = clock.elapsed();
        });

        await(status.send(sender, QStringLiteral("a"), QStringLiteral("clipboard")));
        clock.start();
        QCOMPARE(status.message(), QStringLiteral("Copied to clipboard"));
        // Waits with the event loop running, so the first message's timer keeps counting down
        // during the pause.
        QTest::qWait(300);
        await(status.send(sender, QStringLiteral("b"), QStringLiteral("browser")));
        const qint64 secondShownAt = clock.elapsed();
        clearedAt = -1; // the clearing that starts a send does not count
        QCOMPARE(status.message(),
                 QStringLiteral("Copied to clipboard. Switch to browser and paste (Ctrl/Cmd+V)"));

        QTRY_VERIFY_WITH_TIMEOUT(status.message().isEmpty(), 2000);
        // Cleared by the first message's timer, well before the second's would end.
        QVERIFY2(clearedAt < secondShownAt + displayTime.count(),
                 qPrintable(QStringLiteral("cleared at %1 ms, second shown at %2 ms")
                                .arg(clearedAt)
                                .arg(secondShownAt)));
        // The lower bound shows that the second message was not cleared at once. The 50 ms of
        // slack covers the clock, which starts slightly after the first message was shown, and
        // timer inaccuracy.
        QVERIFY(clearedAt >= displayTime.count() - 50);

        // The second message's own timer is still running and clears whatever shows then.
        const qint64 lateShownAt = clock.elapsed();
        // Shown at about 600 ms, so a full display time would end near 1200. The second send's
        // timer is due near 900 and clears this text early, which is what the last check looks
        // for.
        status.show(QStringLiteral("late"));
        clearedAt = -1;
        QTRY_VERIFY_WITH_TIMEOUT(status.message().isEmpty(), 2000);
        QVERIFY(clearedAt < lateShownAt + displayTime.count());
    }
};

// Supplies the application object that the clipboard test and the timers depend on; a main without
// a GUI application would not do, because of QGuiApplication::clipboard().
QTEST_MAIN(TestSending)
#include "tst_sending.moc"

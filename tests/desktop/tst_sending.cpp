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
        throw Error(m_message);
        co_return;
    }

private:
    QString m_message;
};

// A host whose clipboard fails; shell and OS information record as usual.
struct BrokenClipboardHost {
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
    FakeShellService *shell = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(QList<Call>)

class TestSending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void scriptsAreBuiltCharacterForCharacter() {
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
        QCOMPARE(ids,
                 (QStringList{"clipboard", "claude", "claude-code", "cursor", "gemini", "openai",
                              "perplexity", "vscode", "windsurf", "browser", "terminal"}));
        QCOMPARE(names,
                 (QStringList{"Clipboard", "Claude", "Claude Code", "Cursor", "Gemini", "ChatGPT",
                              "Perplexity", "VS Code", "Windsurf", "Browser", "Terminal"}));
        QCOMPARE(SendTargetTable::defaultTargetId(), QStringLiteral("clipboard"));
        QVERIFY(!SendTargetTable::find(QStringLiteral("nope")));
        QCOMPARE(SendTargetTable::find(QStringLiteral("vscode"))->activationName,
                 QStringLiteral("Visual Studio Code"));

        const QList<QPair<QString, QString>> icons{
            {"clipboard", "clipboard"}, {"globe", "globe"},        {"terminal", "terminal"},
            {":/a/b.png", ":/a/b.png"}, {"x.svg", "x.svg"},        {"x.jpg", "x.jpg"},
            {"x.gif", "clipboard"},     {"sparkles", "clipboard"}, {"", "clipboard"},
        };
        for (const auto &[icon, shown] : icons)
            QCOMPARE(SendTargetTable::resolveIcon(icon), shown);
        for (const SendTarget &target : SendTargetTable::targets())
            QCOMPARE(SendTargetTable::resolveIcon(target.icon), target.icon);
    }

    void platformDetection() {
        QCOMPARE(PlatformDetection::fromPlatformName("macos"), DesktopPlatform::MacOS);
        QCOMPARE(PlatformDetection::fromPlatformName("windows"), DesktopPlatform::Windows);
        QCOMPARE(PlatformDetection::fromPlatformName("linux"), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::fromPlatformName("freebsd"), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::fromPlatformName("MacOS"), DesktopPlatform::Linux);

        QCOMPARE(PlatformDetection::fromDescription("Mozilla/5.0 (Macintosh; Intel Mac OS X)"),
                 DesktopPlatform::MacOS);
        QCOMPARE(PlatformDetection::fromDescription("Mozilla/5.0 (Windows NT 10.0; Win64)"),
                 DesktopPlatform::Windows);
        QCOMPARE(PlatformDetection::fromDescription("debian"), DesktopPlatform::Linux);

        // Without an OS information service the build's own platform is used.
        HostServices bare;
        QCOMPARE(PlatformDetection::detect(&bare), DesktopPlatform::Linux);
        QCOMPARE(PlatformDetection::detect(nullptr), DesktopPlatform::Linux);
    }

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
        QTest::newRow("linux terminal") << "linux"
                                        << "terminal"
                                        << QList<Call>{{xdotool, activate("gnome-terminal")},
                                                       {xdotool, {"key", "ctrl+shift+v"}}}
                                        << "Sent to gnome-terminal";
        QTest::newRow("macos terminal")
            << "macos"
            << "terminal" << QList<Call>{{"osascript", {"-e", PasteScripts::macOS("Terminal")}}}
            << "Sent to Terminal";
        QTest::newRow("windows terminal")
            << "windows"
            << "terminal" << QList<Call>{} << "Copied to clipboard. Paste in terminal.";
        QTest::newRow("clipboard") << "linux"
                                   << "clipboard" << QList<Call>{} << "Copied to clipboard";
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

        TempDataDir data;
        FakeHostServices host(data.path());
        host.osInfo().platformName = platform;
        // A non-zero exit code is an ordinary answer and is not looked at.
        host.shell().answer = [](const QString &, const QStringList &) {
            return ShellOutput{1, {}, {}, QByteArrayLiteral("no such window")};
        };
        DesktopSender sender(&host.services());
        const QString text = QStringLiteral("  Refined prompt\nwith lines  \n");

        const SendResult result = await(sender.sendToTarget(text, target));

        QCOMPARE(result, (SendResult{true, message}));
        QCOMPARE(host.shell().calls.size(), calls.size());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            QCOMPARE(host.shell().calls[i].program, calls[i].program);
            QCOMPARE(host.shell().calls[i].arguments, calls[i].arguments);
        }
        // The clipboard keeps exactly what was sent, untrimmed, for every kind of target.
        QCOMPARE(host.clipboard().text, std::optional<QString>(text));
        QCOMPARE(host.clipboard().writes, 1);
    }

    void linuxWaitsKeepTheEventLoopRunning_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("minimumMs");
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
            at << clock.elapsed();
            return ShellOutput{0, {}, {}, {}};
        };
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);

        clock.start();
        const SendResult result = await(DesktopSender(&host.services()).sendToTarget("x", target));
        QVERIFY(result.success);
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
        host.shell().answer = [error](const QString &, const QStringList &) -> ShellOutput {
            throw Error(error);
        };
        const SendResult result =
            await(DesktopSender(&host.services()).sendToTarget(QStringLiteral("text"), target));
        QCOMPARE(result, (SendResult{false, message}));
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral("text")));
    }

    void linuxTerminalLoopTriesEachTerminal() {
        TempDataDir data;
        FakeHostServices host(data.path());

        // Every start fails: all six are tried once, then the text is left on the clipboard.
        host.shell().failWith = QStringLiteral("cannot start xdotool");
        SendResult result = await(DesktopSender(&host.services()).sendToTarget("t", "terminal"));
        QCOMPARE(result, (SendResult{true, "Copied to clipboard. Paste in terminal."}));
        QStringList tried;
        for (const Call &call : host.shell().calls)
            tried << call.arguments.value(2);
        QCOMPARE(tried, DesktopSender::linuxTerminals());
        QCOMPARE(tried, (QStringList{"gnome-terminal", "konsole", "xfce4-terminal", "terminator",
                                     "alacritty", "kitty"}));

        // A failing paste keystroke moves on too; the next terminal that goes through wins.
        host.shell().failWith.clear();
        host.shell().calls.clear();
        int keystrokes = 0;
        host.shell().answer = [&](const QString &, const QStringList &arguments) {
            if (arguments.first() == QLatin1StringView("key") && ++keystrokes == 1)
                throw Error(QStringLiteral("keystroke refused"));
            return ShellOutput{0, {}, {}, {}};
        };
        result = await(DesktopSender(&host.services()).sendToTarget("t", "terminal"));
        QCOMPARE(result, (SendResult{true, "Sent to konsole"}));
        QCOMPARE(host.shell().calls.size(), 4);
    }

    void clipboardFailures_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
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
        for (const QString &target : {QStringLiteral("clipboard"), QStringLiteral("unknown")}) {
            try {
                await(DesktopSender(&host.services).sendToTarget("t", target));
                QFAIL("the write failure should reach the caller");
            } catch (const Error &error) {
                QCOMPARE(error.message(), QStringLiteral("clipboard busy"));
            }
        }
    }

    void missingShellServiceIsAFailedSend() {
        HostServices services;
        auto clipboard = std::make_unique<FakeClipboardService>();
        FakeClipboardService *board = clipboard.get();
        services.registerClipboard(std::move(clipboard));
        const SendResult result = await(DesktopSender(&services).sendToTarget("t", "cursor"));
        QCOMPARE(result, (SendResult{false, "Failed to send: The shell service is not available"}));
        QCOMPARE(board->text, std::optional<QString>(QStringLiteral("t")));
    }

    void outsideTheHostUsesTheApplicationClipboard() {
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
        await(status.send(sender, QStringLiteral(" \n\t "), QStringLiteral("clipboard")));
        QCOMPARE(host.clipboard().writes, 0);
        QCOMPARE(status.message(), QStringLiteral("earlier"));

        // A failure shows its message in the same place as a success.
        host.shell().failWith = QStringLiteral("no xdotool");
        QSignalSpy changes(&status, &SendStatus::messageChanged);
        await(status.send(sender, QStringLiteral(" x "), QStringLiteral("claude")));
        QCOMPARE(changes.size(), 2); // cleared first, then the answer
        QCOMPARE(changes[0][0].toString(), QString());
        QCOMPARE(status.message(), QStringLiteral("Failed to send: no xdotool"));
        QCOMPARE(host.clipboard().text, std::optional<QString>(QStringLiteral(" x ")));
    }

    void statusShowsNothingWhenTheSendThrows() {
        BrokenClipboardHost host(QStringLiteral("clipboard busy"), QStringLiteral("linux"));
        SendStatus status;
        QTest::ignoreMessage(QtWarningMsg, "Send failed: clipboard busy");
        await(status.send(DesktopSender(&host.services), QStringLiteral("x"),
                          QStringLiteral("clipboard")));
        QCOMPARE(status.message(), QString());
    }

    void laterSendsDoNotCancelEarlierTimers() {
        TempDataDir data;
        FakeHostServices host(data.path());
        DesktopSender sender(&host.services());
        const auto displayTime = 600ms;
        SendStatus status(displayTime);
        QElapsedTimer clock;
        qint64 clearedAt = -1;
        connect(&status, &SendStatus::messageChanged, this, [&](const QString &message) {
            if (message.isEmpty() && clearedAt < 0 && clock.isValid())
                clearedAt = clock.elapsed();
        });

        await(status.send(sender, QStringLiteral("a"), QStringLiteral("clipboard")));
        clock.start();
        QCOMPARE(status.message(), QStringLiteral("Copied to clipboard"));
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
        QVERIFY(clearedAt >= displayTime.count() - 50);

        // The second message's own timer is still running and clears whatever shows then.
        const qint64 lateShownAt = clock.elapsed();
        status.show(QStringLiteral("late"));
        clearedAt = -1;
        QTRY_VERIFY_WITH_TIMEOUT(status.message().isEmpty(), 2000);
        QVERIFY(clearedAt < lateShownAt + displayTime.count());
    }
};

QTEST_MAIN(TestSending)
#include "tst_sending.moc"

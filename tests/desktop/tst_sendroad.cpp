#include "awaittask.h"
#include "xvfbserver.h"

#include "desktop/desktopsender.h"
#include "desktop/sendtargettable.h"
#include "host/hostservices.h"
#include "host/permissions/shellscope.h"
#include "host/system/processshellservice.h"
#include "host/system/qtclipboardservice.h"
#include "host/system/systemosinfo.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A window of another program that text can be pasted into; what its box holds is read back
// from the program's output.
class PasteTarget final {
public:
    explicit PasteTarget(const QString &title) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_text = QString::fromUtf8(QByteArray::fromBase64(m_process.readLine().trimmed()));
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PASTE_TARGET_PROGRAM), {title});
        // xdotool waits until a visible window with that title exists. A window of an earlier
        // test closing while it looks makes it give up with an X error: it is asked again.
        QElapsedTimer waited;
        waited.start();
        while (m_windowId.isEmpty() && waited.elapsed() < 15000) {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name",
                                                     QLatin1Char('^') + title + QLatin1Char('$')});
            if (!search.waitForFinished(15000 - waited.elapsed()))
                break;
            m_windowId = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0);
        }
    }
    ~PasteTarget() { close(); }

    void close() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QString &windowId() const { return m_windowId; }
    const QString &text() const { return m_text; }

private:
    QProcess m_process;
    QString m_windowId;
    QString m_text;
};

// The host's own services for the clipboard, the platform and running xdotool.
std::unique_ptr<HostServices> realServices() {
    auto services = std::make_unique<HostServices>();
    services->registerClipboard(std::make_unique<QtClipboardService>());
    services->registerOsInfo(std::make_unique<SystemOsInfo>());
    services->registerShell(std::make_unique<ProcessShellService>(ShellScope(QString())));
    return services;
}

// The window manager hands focus over asynchronously; a paste that went astray would have
// arrived by then.
void settle() {
    QTest::qWait(800);
}

} // namespace

class TestSendRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void sendingToAnOpenApplicationPastesIntoIt() {
        PasteTarget editor(QStringLiteral("road.txt - Visual Studio Code"));
        QVERIFY(!editor.windowId().isEmpty());
        PasteTarget other(QStringLiteral("Scratch pad")); // has the focus when the send starts
        QVERIFY(!other.windowId().isEmpty());

        auto services = realServices();
        const QString text = QStringLiteral("Refined prompt\nwith a second line");
        const SendResult result =
            await(DesktopSender(services.get()).sendToTarget(text, QStringLiteral("vscode")));
        QCOMPARE(result, (SendResult{true, QStringLiteral("Sent to VS Code")}));
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), text, 10000);
        settle();
        QCOMPARE(other.text(), QString());
    }

    void sendingToAnApplicationThatIsNotOpenPastesNothing() {
        PasteTarget focused(QStringLiteral("Scratch pad"));
        QVERIFY(!focused.windowId().isEmpty());

        auto services = realServices();
        const QString text = QStringLiteral("nowhere to go");
        const SendResult result =
            await(DesktopSender(services.get()).sendToTarget(text, QStringLiteral("cursor")));
        settle();
        // Pressing the keystroke anyway would have pasted into the window with the focus.
        QCOMPARE(focused.text(), QString());
        QCOMPARE(result,
                 (SendResult{false, QStringLiteral("Failed to send: Cursor is not open \u2014 "
                                                   "copied to clipboard")}));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    void sendingBackToTheCapturedWindow() {
        PasteTarget source(QStringLiteral("notes.md - Editor"));
        QVERIFY(!source.windowId().isEmpty());
        PasteTarget later(QStringLiteral("Some other window"));
        QVERIFY(!later.windowId().isEmpty());

        auto services = realServices();
        DesktopSender sender(services.get());
        sender.setCaptureOrigin(CaptureOrigin{source.windowId(), "notes.md - Editor"});
        const QString back = SendTargetTable::originTargetId();
        SendResult result = await(sender.sendToTarget(QStringLiteral("refined notes"), back));
        QCOMPARE(result, (SendResult{true, QStringLiteral("Sent to notes.md - Editor")}));
        QTRY_COMPARE_WITH_TIMEOUT(source.text(), QStringLiteral("refined notes"), 10000);

        // Once the window is gone nothing is pasted anywhere else.
        source.close();
        result = await(sender.sendToTarget(QStringLiteral("second try"), back));
        settle();
        QCOMPARE(later.text(), QString());
        QCOMPARE(result, (SendResult{false, QStringLiteral("Failed to send: notes.md - Editor "
                                                           "is not open \u2014 copied to "
                                                           "clipboard")}));
    }
};

int main(int argc, char **argv) {
    // The display has to exist before the application connects to it.
    XvfbServer display;
    if (display.display().isEmpty() || !display.startWindowManager()) {
        std::fprintf(stderr, "No X display for the test: Xvfb with openbox did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestSendRoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sendroad.moc"

// Sending back on Wayland end to end: a headless sway session, foot as the other application
// (running a reader that keeps every byte typed into it), the capture from foot, a refine
// against the loopback server, then "Back to foot" through sway's focus and a virtual keyboard,
// and once more with the session passed off as another wlroots compositor, where the window
// list of the foreign-toplevel protocol finds and focuses foot.
#include "desktop/sendstatus.h"
#include "desktop/sendtargettable.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/workspace/bottombar.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/mainactionbutton.h"
#include "ui/workspace/resultpane.h"
#include "ui/workspace/workspaceview.h"

#include "loopbackhttpserver.h"
#include "runningapp.h"
#include "swaysession.h"
#include "swaytestmain.h"
#include "tempdatadir.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using namespace quilltide;

namespace {

test::SwaySession *session = nullptr;
test::TempDataDir *dataDir = nullptr;

// The application as it runs in the session, refining through the loopback server.
struct App : test::RunningApp {
    test::LoopbackHttpServer server;

    App() {
        ServiceFactories factories;
        factories.database = [](const DataPaths &paths) {
            return std::make_unique<SqliteDatabaseService>(paths.databaseFile());
        };
        start(std::move(factories));
        store().updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::ollama;
            s.model = QStringLiteral("llama3");
            s.ollamaBaseUrl = server.url(QString()).toString();
        });
    }

    // The model answers every chat with `prompt` as the refined text; anything else the
    // application asks the server (the model list) finds nothing.
    void answerWith(const QString &prompt) {
        const nlohmann::json body = {
            {"choices",
             {{{"message",
                {{"content", QStringLiteral("---TITLE---\nFor foot\n---PROMPT---\n%1")
                                 .arg(prompt)
                                 .toStdString()}}}}}}};
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        server.setResponder([bytes](const test::RecordedRequest &request) {
            test::ScriptedResponse response;
            if (!request.target.endsWith("/v1/chat/completions")) {
                response.status = 404;
                response.reason = "Not Found";
                return response;
            }
            response.headers = {{"Content-Type", "application/json"}};
            response.chunks = {{bytes, 0}};
            return response;
        });
    }

    // Picks the target and presses "Send to App"; answers the message it showed.
    QString send(const QString &targetId) {
        QComboBox *picker = view().bottomBar()->targetPicker();
        const int index = picker->findData(targetId);
        if (index < 0)
            return QStringLiteral("<no target %1>").arg(targetId);
        picker->setCurrentIndex(index);
        QString message;
        const auto connection = QObject::connect(view().sendStatus(), &SendStatus::messageChanged,
                                                 [&message](const QString &shown) {
                                                     if (message.isEmpty())
                                                         message = shown;
                                                 });
        QTest::mouseClick(view().bottomBar()->sendButton(), Qt::LeftButton);
        [[maybe_unused]] const bool shown =
            QTest::qWaitFor([&message] { return !message.isEmpty(); }, 15000);
        QObject::disconnect(connection);
        return message.isEmpty() ? QStringLiteral("<no message>") : message;
    }
};

// foot running a reader that writes every byte it gets, unbuffered, to `file`.
pid_t startFootReader(const QString &file) {
    return session->startClient(
        {QStringLiteral("foot"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("stty -icanon -echo min 1; exec cat > '%1'").arg(file)});
}

bool footInFront() {
    return session->waitForWindow(QStringLiteral("foot")) &&
           !session->swaymsg({QStringLiteral("[app_id=\"foot\"] focus")}).isNull() &&
           session->focusedAppId() == QStringLiteral("foot");
}

QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString clipboardText() {
    QProcess paste;
    paste.setProcessEnvironment(session->environment());
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    paste.waitForFinished(5000);
    return QString::fromUtf8(paste.readAllStandardOutput());
}

// A session that is not sway to the application: another desktop named, sway's socket hidden.
// The compositor is still sway, which lists its windows through the foreign-toplevel protocol.
class AnotherWlrootsDesktop final {
public:
    AnotherWlrootsDesktop()
        : m_desktop(qgetenv("XDG_CURRENT_DESKTOP"))
        , m_socket(qgetenv("SWAYSOCK")) {
        qputenv("XDG_CURRENT_DESKTOP", "river");
        qunsetenv("SWAYSOCK");
    }
    ~AnotherWlrootsDesktop() {
        qputenv("XDG_CURRENT_DESKTOP", m_desktop);
        qputenv("SWAYSOCK", m_socket);
    }
    AnotherWlrootsDesktop(const AnotherWlrootsDesktop &) = delete;
    AnotherWlrootsDesktop &operator=(const AnotherWlrootsDesktop &) = delete;

private:
    QByteArray m_desktop;
    QByteArray m_socket;
};

} // namespace

class TestSendSway final : public QObject {
    Q_OBJECT

    // foot in front with "rough idea" selected, captured, "Back to foot" offered, and the
    // result refined to `refined`.
    static void captureFromFootAndRefine(App &app, const QString &refined) {
        QVERIFY(footInFront());
        QVERIFY(session->run(QStringLiteral("wl-copy"),
                             {QStringLiteral("--primary"), QStringLiteral("rough idea")}));

        app.content->runCapture();
        QTRY_COMPARE_WITH_TIMEOUT(app.view().inputPane()->editor()->toPlainText(),
                                  QStringLiteral("rough idea"), 15000);
        QComboBox *picker = app.view().bottomBar()->targetPicker();
        QTRY_COMPARE(picker->itemText(0), QStringLiteral("Back to foot"));

        app.answerWith(refined);
        QTest::mouseClick(app.view().mainAction(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app.view().resultPane()->editor()->toPlainText(), refined, 15000);
    }

private Q_SLOTS:
    void backToFootTypesTheResultIntoFoot() {
        App app;
        QVERIFY2(session->waitForWindow(QStringLiteral("com.quilltide.des")),
                 qPrintable(session->appIds().join(' ')));
        const QString typed = dataDir->path() + QStringLiteral("/typed-into-foot");
        const pid_t foot = startFootReader(typed);
        QVERIFY(foot > 0);
        captureFromFootAndRefine(app, QStringLiteral("Refined idea, sent back"));
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(app.send(SendTargetTable::originTargetId()), QStringLiteral("Sent to foot"));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return fileText(typed) == QStringLiteral("Refined idea, sent back"); },
                     10000),
                 qPrintable(QStringLiteral("foot got \"%1\"; focus: %2; clipboard: \"%3\"")
                                .arg(fileText(typed), session->focusedAppId(), clipboardText())));
        QCOMPARE(session->focusedAppId(), QStringLiteral("foot"));
        // "Keep my clipboard" is off: the sent text stays for another paste.
        QCOMPARE(clipboardText(), QStringLiteral("Refined idea, sent back"));

        // With it on, the user's own text comes back once foot has the paste.
        app.store().updateSettings([](AppSettings &s) { s.keepClipboard = true; });
        QVERIFY(session->run(QStringLiteral("wl-copy"), {QStringLiteral("the user's own")}));
        QCOMPARE(app.send(SendTargetTable::originTargetId()), QStringLiteral("Sent to foot"));
        QTRY_COMPARE_WITH_TIMEOUT(fileText(typed),
                                  QStringLiteral("Refined idea, sent backRefined idea, sent back"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("the user's own"), 5000);

        // The clipboard target, read back from the session's own clipboard.
        QCOMPARE(app.send(SendTargetTable::defaultTargetId()),
                 QStringLiteral("Copied to clipboard"));
        QCOMPARE(clipboardText(), QStringLiteral("Refined idea, sent back"));

        // foot closed: nothing is typed anywhere, and the message says so.
        session->stopClient(foot);
        QTRY_VERIFY_WITH_TIMEOUT(!session->appIds().contains(QStringLiteral("foot")), 10000);
        QCOMPARE(app.send(SendTargetTable::originTargetId()),
                 QStringLiteral("Failed to send: foot is not open \u2014 copied to clipboard"));
    }

    void backToFootThroughTheWindowList() {
        const AnotherWlrootsDesktop river;
        App app;
        QVERIFY2(session->waitForWindow(QStringLiteral("com.quilltide.des")),
                 qPrintable(session->appIds().join(' ')));
        const QString typed = dataDir->path() + QStringLiteral("/typed-through-the-list");
        const pid_t foot = startFootReader(typed);
        QVERIFY(foot > 0);
        captureFromFootAndRefine(app, QStringLiteral("Listed, focused, typed"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(app.content->captureOrigin());
        QCOMPARE(app.content->captureOrigin()->kind, CaptureOrigin::Kind::WaylandToplevel);
        QCOMPARE(app.content->captureOrigin()->appId, QStringLiteral("foot"));

        // Our window in front, so the send has to bring foot forward itself.
        session->swaymsg({QStringLiteral("[app_id=\"com.quilltide.des\"] focus")});
        QTRY_COMPARE(session->focusedAppId(), QStringLiteral("com.quilltide.des"));
        QCOMPARE(app.send(SendTargetTable::originTargetId()), QStringLiteral("Sent to foot"));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return fileText(typed) == QStringLiteral("Listed, focused, typed"); }, 10000),
            qPrintable(QStringLiteral("foot got \"%1\"; focus: %2")
                           .arg(fileText(typed), session->focusedAppId())));
        QCOMPARE(session->focusedAppId(), QStringLiteral("foot"));

        // foot closed: the list no longer has it, and nothing is typed anywhere.
        session->stopClient(foot);
        QTRY_VERIFY_WITH_TIMEOUT(!session->appIds().contains(QStringLiteral("foot")), 10000);
        QCOMPARE(app.send(SendTargetTable::originTargetId()),
                 QStringLiteral("Failed to send: foot is not open \u2014 copied to clipboard"));
    }
};

int main(int argc, char **argv) {
    return test::runInSway<TestSendSway>(argc, argv, session, dataDir);
}

#include "tst_sendsway.moc"

// The global hotkey end to end on Wayland: a headless sway session, foot as the other
// application, the primary selection set by a real client, and the key binding that runs the
// real `quilltide capture`, which hands the request to the window under test.
#include "desktop/hotkeyregistration.h"
#include "desktop/keybindingtext.h"
#include "host/hostapplication.h"
#include "host/instance/singleinstance.h"
#include "host/mainwindow.h"
#include "host/shortcut/shortcutbackend.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/workspaceview.h"

#include "runningapp.h"
#include "swaysession.h"
#include "swaytestmain.h"
#include "tempdatadir.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <csignal>

using namespace quilltide;

namespace {

test::SwaySession *session = nullptr;
test::TempDataDir *dataDir = nullptr;
const QString kCombination = QStringLiteral("CommandOrControl+Shift+Q");
const QString kAppId = QStringLiteral("com.quilltide.des");

// The accessible text of the node named `name` under `node`, as a screen reader reads it.
std::optional<QString> accessibleText(QAccessibleInterface *node, const QString &name) {
    if (!node)
        return std::nullopt;
    if (node->text(QAccessible::Name) == name) {
        if (QAccessibleTextInterface *text = node->textInterface())
            return text->text(0, text->characterCount());
        return node->text(QAccessible::Value);
    }
    for (int i = 0; i < node->childCount(); ++i)
        if (auto found = accessibleText(node->child(i), name))
            return found;
    return std::nullopt;
}

// The application as `quilltide` starts it in this session: the shortcut service the session
// gets, and the single-instance link answering later starts.
struct App : test::RunningApp {
    std::unique_ptr<SingleInstance> instance;

    App() {
        instance = std::make_unique<SingleInstance>(dataDir->path());
        if (instance->claim(SingleInstance::Request::Activate) != SingleInstance::Claim::Primary)
            qFatal("another instance holds the test's data folder");
        ServiceFactories factories;
        factories.globalShortcut = [] {
            return createGlobalShortcutService();
        };
        start(std::move(factories));
        HostServices &services = host->services();
        MainWindowContent *shown = content;
        QObject::connect(instance.get(), &SingleInstance::requested, content,
                         [shown, &services](SingleInstance::Request request, const QString &token) {
                             if (!token.isEmpty())
                                 services.window().offerActivationToken(token);
                             if (request == SingleInstance::Request::Capture)
                                 shown->runCapture();
                             else
                                 shown->bringToFront();
                         });
    }
    // The window answers the instance link, so it goes first.
    ~App() override {
        host.reset();
        instance.reset();
    }

    QString input() const {
        return accessibleText(QAccessible::queryAccessibleInterface(content->window()),
                              QStringLiteral("Input Prompt"))
            .value_or(QStringLiteral("<no Input Prompt>"));
    }
    void setHotkey(bool enabled) { RunningApp::setHotkey(enabled, kCombination); }
};

// foot in front, with its own app id.
bool footInFront() {
    return session->waitForWindow(QStringLiteral("foot-editor")) &&
           !session->swaymsg({QStringLiteral("[app_id=\"foot-editor\"] focus")}).isNull() &&
           session->focusedAppId() == QStringLiteral("foot-editor");
}

bool select(const QString &text) {
    return session->run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), text});
}

QString bindingLine() {
    return KeyBindingText::swayLine(kCombination, QStringLiteral(QUILLTIDE_EXECUTABLE) +
                                                      QStringLiteral(" capture"));
}

// The keys of the binding, typed on a virtual keyboard: sway runs the line offered in the
// settings, as it would for a real one. Without wtype, the line's commands go through swaymsg.
bool pressBinding() {
    if (!QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        return session->run(QStringLiteral("wtype"),
                            {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"),
                             QStringLiteral("shift"), QStringLiteral("q"), QStringLiteral("-m"),
                             QStringLiteral("shift"), QStringLiteral("-m"),
                             QStringLiteral("ctrl")});
    bool ok = false;
    session->swaymsg({bindingLine().section(QLatin1Char(' '), 2)}, &ok);
    return ok;
}

} // namespace

class TestHotkeySway final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captureFromFootFillsTheInputAndComesForward() {
        App app;
        app.setHotkey(true);
        // No portal here: the keys are the desktop's to bind, and the header says so.
        QTRY_VERIFY(app.content->hotkeyRegistration()->isActive());
        QVERIFY(app.content->hotkeyRegistration()->needsDesktopBinding());
        QVERIFY(app.content->header()->hotkeyText().isEmpty());
        QVERIFY(app.content->header()->setupHotkeyButton()->isVisibleTo(app.content->header()));
        QVERIFY2(session->waitForWindow(kAppId), qPrintable(session->appIds().join(' ')));

        const pid_t foot =
            session->startClient({QStringLiteral("foot"), QStringLiteral("--app-id=foot-editor"),
                                  QStringLiteral("--title=Editor")});
        QVERIFY(foot > 0);
        QVERIFY(footInFront());
        QVERIFY(select(QStringLiteral("  rough prompt from foot  ")));

        QVERIFY(pressBinding());
        QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("  rough prompt from foot  "), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(session->focusedAppId(), kAppId, 5000);
        QTRY_VERIFY(app.toastTitles().contains(QStringLiteral("Text pasted to input prompt")));

        // Again with the same text in the input: said, not claimed as pasted.
        QVERIFY(footInFront());
        QVERIFY(pressBinding());
        // Toasts are newest first.
        QTRY_COMPARE_WITH_TIMEOUT(app.toastTitles().value(0),
                                  QStringLiteral("The same text is already in the input"), 15000);
        QCOMPARE(app.input(), QStringLiteral("  rough prompt from foot  "));
        QTRY_COMPARE_WITH_TIMEOUT(session->focusedAppId(), kAppId, 5000);

        // The input cleared by hand: the same text fills it again.
        app.content->workspaceView()->inputPane()->editor()->clear();
        QVERIFY(footInFront());
        QVERIFY(pressBinding());
        QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("  rough prompt from foot  "), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(session->focusedAppId(), kAppId, 5000);
        QTRY_COMPARE(app.toastTitles().value(0), QStringLiteral("Text pasted to input prompt"));
        session->stopClient(foot);
    }

    void coldStartOpensTheWindowInFront() {
        // No window runs: the binding's `quilltide capture` starts one, and it is in front.
        const pid_t foot =
            session->startClient({QStringLiteral("foot"), QStringLiteral("--app-id=foot-editor")});
        QVERIFY(footInFront());
        QVERIFY(select(QStringLiteral("cold start text")));
        QVERIFY(pressBinding());
        QVERIFY2(session->waitForWindow(kAppId, 60000), qPrintable(session->appIds().join(' ')));
        QTRY_COMPARE_WITH_TIMEOUT(session->focusedAppId(), kAppId, 10000);
        // Closed again, it ends and leaves the data folder to the next test.
        const pid_t window = session->pidOf(kAppId);
        QVERIFY(window > 0);
        session->swaymsg({QStringLiteral("[app_id=\"com.quilltide.des\"] kill")});
        QTRY_VERIFY_WITH_TIMEOUT(!session->appIds().contains(kAppId), 20000);
        // It ends by itself; a machine too busy for that gets it ended, so the next test has
        // the data folder to itself.
        if (!QTest::qWaitFor([&] { return test::SwaySession::hasEnded(window); }, 30000))
            kill(window, SIGTERM);
        if (!QTest::qWaitFor([&] { return test::SwaySession::hasEnded(window); }, 10000))
            kill(window, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(test::SwaySession::hasEnded(window), 10000);
        session->stopClient(foot);
    }

    void nothingSelectedSaysSo() {
        App app;
        // A fresh selection owner that then goes: the primary selection is empty.
        QVERIFY(session->run(QStringLiteral("wl-copy"),
                             {QStringLiteral("--primary"), QStringLiteral("--clear")}));
        QVERIFY(pressBinding());
        QTRY_VERIFY_WITH_TIMEOUT(app.toastTitles().contains(QStringLiteral("No text selected")),
                                 15000);
        QCOMPARE(app.input(), QString());
    }
};

int main(int argc, char **argv) {
    // The binding the settings offer for sway, as the user would paste it into the config.
    return test::runInSway<TestHotkeySway>(argc, argv, session, dataDir, bindingLine());
}

#include "tst_hotkeysway.moc"

/*
 * Drives the model comparison dialog inside a real main window, with a loopback HTTP server
 * sending scripted event streams as the models' answers. App builds services, server and window;
 * started() waits for the store to load and then points both gateways at that server, so it has to
 * succeed before a test goes on. A test then sets a responder, fills the input, opens the panel
 * and runs it, and reads the columns, the runner and the store for the outcome. Answers arrive
 * through the event loop, so what depends on them is awaited with the QTRY macros.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/hostcommands.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/compare/comparisonrunner.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "ui/compare/compareactionbutton.h"
#include "ui/compare/comparisoncolumn.h"
#include "ui/compare/modelcomparisondialog.h"
#include "ui/compare/stopcomparisondialog.h"
#include "ui/mainwindowcontent.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/sidebarcollapse.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/workspaceview.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Cuts the answer into pieces of six characters, one server-sent event each, so even the section
// markers arrive split: the first piece of a contract() text is "---TIT". A holdFrom of zero or
// more gives the chunks from that index on a delay of -1, which keeps the stream open until the
// server's release().
ScriptedResponse stream(const QString &answer, bool withUsage = true, int holdFrom = -1) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < answer.size(); at += 6) {
        // The extra pair of braces around "delta" makes "choices" an array holding one object;
        // with one pair less it would become a plain object.
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, 6).toStdString()}}}}}}};
        // The size before the append is the index of the chunk being built, so a holdFrom of 6
        // sends chunks 0 to 5 and holds the seventh.
        const int delay = holdFrom >= 0 && response.chunks.size() >= holdFrom ? -1 : 0;
        response.chunks.append(
            {"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", delay});
    }
    // The token counts come in an event of their own with empty choices. Leaving it out is how a
    // test gets a column without figures for tokens.
    if (withUsage)
        response.chunks.append(
            {R"(data: {"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})"
             "\n\n",
             holdFrom >= 0 ? -1 : 0});
    // The end marker is held along with the rest; sent without delay it would not belong to a
    // stream that is meant to stay unfinished.
    response.chunks.append({"data: [DONE]\n\n", holdFrom >= 0 ? -1 : 0});
    return response;
}

// Builds the labelled answer that gets split again on arrival: the title ends up on a kept chat,
// and just the text after the prompt marker is shown in a column. The two-argument arg() fills
// both places in one pass, so a "%2" inside the title would stay as it is.
QString contract(const QString &title, const QString &prompt) {
    return QStringLiteral("---TITLE---\n%1\n---PROMPT---\n%2").arg(title, prompt);
}

// Lets one responder tell the columns apart by the model named in the request body. Both parse()
// and at() throw when the body is not JSON or has no "model".
QString modelOf(const RecordedRequest &request) {
    return QString::fromStdString(
        nlohmann::json::parse(request.body.toStdString()).at("model").get<std::string>());
}

// started() makes this pair the store's current one, and the dialog is expected to offer it first.
const ComparisonPair kCurrent{ProviderId::openrouter, QStringLiteral("openai/gpt-4o-mini")};
const ComparisonPair kSecond{ProviderId::openrouter, QStringLiteral("anthropic/claude-3-haiku")};
// Goes through the other gateway than the first two pairs, and its column is expected to show "No
// price".
const ComparisonPair kThird{ProviderId::vercel, QStringLiteral("y/no-price")};

// The order of the members matters: host takes its path from data, and window, the last one with a
// destructor, is destroyed first, while the commands, the server and the services it was built on
// still exist.
struct App {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    HostCommands commands;
    std::unique_ptr<MainWindow> window;
    MainWindowContent *content = nullptr;

    App() {
        // The database is registered before the content is built, because the content is handed
        // these services in its constructor.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        window = std::make_unique<MainWindow>();
        content = new MainWindowContent(host.services(), commands, data.paths());
        window->setContent(content);
        content->sidebarCollapse().setShown(false);
        window->setGeometry(0, 0, 780, 580);
        window->show();
    }
    // Calls still out would answer into services that are gone.
    ~App() {
        if (ModelComparisonDialog *dialog = view().modelComparison()) {
            // The result is dropped on purpose: a run that does not end in time, say after a
            // failed check, must not keep the teardown from going on.
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [dialog] { return !dialog->runner().isRunning() && !dialog->isLoadingModels(); });
        }
        await(store().waitForWrites());
        // The dialog is looked up again instead of reusing the pointer from above, since the waits
        // in between turn the event loop and a closed dialog can be deleted there.
        if (ModelComparisonDialog *dialog = view().modelComparison())
            await(dialog->runner().waitForMetering());
    }

    // Returns false instead of checking with QVERIFY itself, because QVERIFY leaves just the
    // function it stands in; the caller's QVERIFY(app.started()) is what ends the test.
    bool started() {
        if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitFor([this] {
                return store().state().historyLoaded && store().state().apiKeysLoaded;
            }))
            return false;
        // Changes the settings only after the stored state and the API keys are loaded. Both
        // gateway addresses lead to the same server under different paths, so one responder
        // answers pairs of either provider.
        store().updateSettings([this](AppSettings &s) {
            s.provider = kCurrent.provider;
            s.model = kCurrent.model;
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.apiKeys.vercel = QStringLiteral("vk-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
            s.vercelGatewayUrl = server.url(QStringLiteral("/vercel")).toString();
        });
        return true;
    }
    AppStore &store() const { return content->core().store(); }
    WorkspaceView &view() const { return *content->workspaceView(); }
    RefineWorkspace &workspace() const { return *content->workspace(); }
    QPlainTextEdit *input() const { return view().inputPane()->editor(); }
    // Lists the toasts the toaster holds at this moment, so it has to be called soon after the
    // action that raises one.
    QStringList toastTitles() const {
        QStringList titles;
        for (const Toast *toast : content->toaster()->toasts())
            titles << toast->title();
        return titles;
    }
    // Opens the panel from the input box with Ctrl+Shift+Enter.
    ModelComparisonDialog *openPanel() {
        input()->setFocus();
        QTest::keyClick(input(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        ModelComparisonDialog *dialog = view().modelComparison();
        // Null stands both for no dialog and for a hidden one, which lets a test check that the
        // shortcut opened nothing.
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

// A failed check here marks the test as failed but returns only from this helper, so the lines
// after the call still run.
void click(QAbstractButton *button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class TestModelComparison : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With an empty input the button is shown but disabled, and the shortcut opens nothing either.
    // Setting the text enables the button within the same call, since the check after it does not
    // wait.
    void buttonBesideTheMainActionNeedsAnInput() {
        App app;
        QVERIFY(app.started());
        CompareActionButton *button = app.view().compareAction();
        QVERIFY(button->isVisible());
        QCOMPARE(button->accessibleName(), QString("Compare models"));
        QVERIFY(!button->isEnabled());
        QVERIFY(!app.openPanel());
        app.workspace().setInputText("rough idea");
        QVERIFY(button->isEnabled());
        click(button);
        QVERIFY(app.view().modelComparison());
        QVERIFY(app.view().modelComparison()->isVisible());
    }

    // Over the smallest window the panel opens inside it, not past its edges and the screen's.
    void opensInsideTheSmallestWindow() {
        App app;
        QVERIFY(app.started());
        app.window->resize(600, 500);
        // The window system may apply the new size later, so it is awaited before the panel opens
        // and measures itself against the window.
        QTRY_COMPARE(app.window->size(), QSize(600, 500));
        app.workspace().setInputText("rough idea");
        ModelComparisonDialog *dialog = app.openPanel();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(dialog->width() <= 600 && dialog->height() <= 500,
                 qPrintable(QStringLiteral("%1x%2").arg(dialog->width()).arg(dialog->height())));
    }

    // Runs a priced answer, a failed call and an answer without usage side by side, to show that
    // one column's failure leaves the others usable. It then keeps two of the answers in the
    // opposite order to their columns.
    void threeColumnsStreamShowFiguresAndKeepOne() {
        App app;
        QVERIFY(app.started());
        app.server.setResponder([](const RecordedRequest &request) {
            const QString model = modelOf(request);
            if (model == kThird.model)
                return stream(contract("C", "Third answer"), false);
            if (model == kSecond.model) {
                // The failure is a plain body with a length instead of an event stream, so the
                // column has to build its message from the status and the body text.
                ScriptedResponse failed;
                failed.status = 500;
                failed.reason = "Internal Server Error";
                failed.chunks = {{"upstream broke", 0}};
                failed.framing = ScriptedResponse::Framing::ContentLength;
                return failed;
            }
            return stream(contract("A Title", "First answer"));
        });
        app.workspace().setInputText("rough idea");
        ModelComparisonDialog *dialog = app.openPanel();
        QVERIFY(dialog);
        // The current pair comes first.
        QCOMPARE(dialog->pairPickers().size(), 2);
        QCOMPARE(dialog->pickedPairs().first(), kCurrent);
        // The panel starts with two pickers; the button adds the third one before three pairs are
        // set below.
        click(dialog->addPairButton());
        QCOMPARE(dialog->pairPickers().size(), 3);
        dialog->setPickedPairs({kCurrent, kSecond, kThird});
        QCOMPARE(dialog->pickedPairs(), (QList<ComparisonPair>{kCurrent, kSecond, kThird}));

        click(dialog->runButton());
        // The columns are there as soon as the click returns, before any answer has come in.
        QCOMPARE(dialog->columns().size(), 3);
        QTRY_VERIFY(!dialog->runner().isRunning());
        QVERIFY(dialog->runButton()->isEnabled());
        QVERIFY(!dialog->stopButton()->isEnabled());

        ComparisonColumn *first = dialog->columns().at(0);
        // Awaited even though the runner has ended, as the view may take the last text a little
        // later.
        QTRY_COMPARE(first->answerView()->toPlainText(), QString("First answer"));
        QVERIFY(first->figuresLabel()->isVisible());
        // The 10 and 20 are the prompt and completion counts of the usage event in stream().
        QVERIFY2(first->figuresLabel()->text().contains("Tokens 10 in · 20 out"),
                 qPrintable(first->figuresLabel()->text()));
        QVERIFY(first->figuresLabel()->text().contains("First token"));
        QVERIFY(!first->figuresLabel()->text().contains("No price"));
        // With a single repeat there is nothing to switch between, so the tabs stay hidden.
        QVERIFY(!first->runTabs()->isVisible());

        ComparisonColumn *second = dialog->columns().at(1);
        QVERIFY(second->statusLabel()->isVisible());
        QVERIFY2(second->statusLabel()->text().startsWith("API error: 500 - upstream broke"),
                 qPrintable(second->statusLabel()->text()));
        QVERIFY(!second->keepButton()->isEnabled());

        ComparisonColumn *third = dialog->columns().at(2);
        QTRY_COMPARE(third->answerView()->toPlainText(), QString("Third answer"));
        QVERIFY(third->figuresLabel()->text().contains("No price"));
        // This stream was built without the usage event, so both counts show as dashes instead of
        // zeros.
        QVERIFY(third->figuresLabel()->text().contains("Tokens – in · – out"));

        // Keeping the third answer makes it the first version of a new chat, shown at once.
        click(third->keepButton());
        QVERIFY(app.workspace().activeChatId());
        QCOMPARE(app.workspace().resultText(), QString("Third answer"));
        // The pointer is read once more after the second answer is kept, so the test relies on the
        // store changing this item in place.
        const HistoryItem *chat = app.store().getHistoryItem(*app.workspace().activeChatId());
        QCOMPARE(chat->model, kThird.model);
        QCOMPARE(chat->title, std::optional<QString>("C"));
        QCOMPARE(app.store().state().history.size(), 1);
        QCOMPARE(third->keepButton()->text(), QString("Kept"));
        QVERIFY(!third->keepButton()->isEnabled());
        QVERIFY(app.toastTitles().contains("Kept as version"));

        // The first one follows as a revision of that chat.
        click(first->keepButton());
        // The chat's own result counts as version 0 and the first revision as version 1, so one
        // revision goes with a selected index of 1.
        QCOMPARE(chat->revisions.size(), 1);
        QCOMPARE(app.workspace().selectedIndex(), 1);
        QCOMPARE(app.workspace().resultText(), QString("First answer"));
    }

    // Two pairs with two repeats each make 2 x 2 = 4 requests. Since each of them gets the same
    // text, the similarity has to come out at exactly 100%.
    void repeatsShowTabsAndASimilarity() {
        App app;
        QVERIFY(app.started());
        app.server.setResponder(
            [](const RecordedRequest &) { return stream(contract("T", "same words every time")); });
        app.workspace().setInputText("rough idea");
        ModelComparisonDialog *dialog = app.openPanel();
        QVERIFY(dialog);
        dialog->setPickedPairs({kCurrent, kThird});
        dialog->setRepeats(2);
        click(dialog->runButton());
        QTRY_VERIFY(!dialog->runner().isRunning());
        QCOMPARE(app.server.requests().size(), 4);
        ComparisonColumn *column = dialog->columns().at(0);
        QVERIFY(column->runTabs()->isVisible());
        QCOMPARE(column->runTabs()->count(), 2);
        QCOMPARE(column->similarityLabel()->text(), QString("Similarity 100%"));
        // Repeats count from zero, so this shows the second run.
        column->showRepeat(1);
        QCOMPARE(column->answerView()->toPlainText(), QString("same words every time"));
    }

    void stopStopsAllAndClosingWhileRunningAsksFirst() {
        App app;
        QVERIFY(app.started());
        app.server.setResponder([](const RecordedRequest &) {
            // The whole text is 51 characters long and makes nine chunks. Six of them, 36
            // characters, go out, so each answer stops after "Some word" with the rest held back.
            return stream(contract("T", "Some words then the rest"), true, 6);
        });
        app.workspace().setInputText("rough idea");
        ModelComparisonDialog *dialog = app.openPanel();
        QVERIFY(dialog);
        click(dialog->runButton());
        // Both of the default pairs have to be in the middle of their answers before the stop;
        // otherwise it could meet a call that has not begun to stream.
        QTRY_COMPARE(app.server.heldStreams(), 2);
        QVERIFY(dialog->stopButton()->isEnabled());
        click(dialog->stopButton());
        QTRY_VERIFY(!dialog->runner().isRunning());
        for (int column = 0; column < 2; ++column)
            QCOMPARE(dialog->runner().answer(column, 0).state, ComparisonAnswer::State::Stopped);
        QCOMPARE(dialog->columns().at(0)->statusLabel()->text(), QString("Stopped"));
        // Lets the streams of the first run go, so that the two held ones awaited next belong to
        // the second run.
        app.server.release();

        click(dialog->runButton());
        QTRY_COMPARE(app.server.heldStreams(), 2);
        // Escape during a run must not close the panel but bring up the question, which appears as
        // a child dialog the panel hands out through stopDialog().
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->stopDialog());
        QTRY_VERIFY(dialog->stopDialog()->isVisible());
        // Cancel keeps it running.
        click(dialog->stopDialog()->cancelButton());
        QTRY_VERIFY(!dialog->stopDialog());
        QVERIFY(dialog->runner().isRunning());
        QVERIFY(dialog->isVisible());

        // Closing the window takes the same way as Escape and asks again, although the question
        // was cancelled once before.
        dialog->close();
        QTRY_VERIFY(dialog->stopDialog());
        // Confirming deletes the panel, so the raw pointer must not be used from there on; the
        // guard turns null when that happens.
        const QPointer<ModelComparisonDialog> guard(dialog);
        click(dialog->stopDialog()->confirmButton());
        QTRY_VERIFY(!guard);
        // Stopped answers leave nothing in the history, because a chat is made only by keeping
        // one.
        QVERIFY(app.store().state().history.isEmpty());
        // The stopped calls end on the next turns of the event loop, with nothing to tell.
        QTest::qWait(200);
    }
};

QTEST_MAIN(TestModelComparison)
#include "tst_modelcomparison.moc"

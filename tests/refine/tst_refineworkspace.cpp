#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/builtintemplates.h"
#include "refine/keepchecks/keepcheck.h"
#include "refine/providerserver.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

struct Toast {
    ToastKind kind;
    QString title;
    QString description;
    int durationMs;
};

class RecordingToasts final : public ToastSink {
public:
    void showToast(ToastKind kind, const QString &title, const QString &description,
                   int durationMs) override {
        shown.append({kind, title, description, durationMs});
    }
    QList<Toast> shown;
};

// A chat-completions event stream that sends `answer` in pieces of `piece` characters.
ScriptedResponse stream(const QString &answer, bool withUsage = true, int piece = 7) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, piece).toStdString()}}}}}}};
        response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    }
    if (withUsage)
        response.chunks.append(
            {R"(data: {"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})"
             "\n\n",
             0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// The same stream with every piece from the `hold`-th on waiting for release().
ScriptedResponse held(ScriptedResponse response, qsizetype hold) {
    for (qsizetype i = hold; i < response.chunks.size(); ++i)
        response.chunks[i].delayMs = -1;
    return response;
}

// The same stream with only its `hold`-th piece waiting for release(); the rest follow it.
ScriptedResponse heldAt(ScriptedResponse response, qsizetype hold) {
    response.chunks[hold].delayMs = -1;
    return response;
}

QString contract(const QString &title, const QString &prompt) {
    return QStringLiteral("---TITLE---\n%1\n---PROMPT---\n%2").arg(title, prompt);
}

// The user message of a recorded chat-completions request.
QString userMessage(const RecordedRequest &request) {
    const auto body = nlohmann::json::parse(request.body.toStdString());
    for (const auto &message : body.at("messages"))
        if (message.at("role") == "user")
            return QString::fromStdString(message.at("content").get<std::string>());
    return {};
}

// The system message of a recorded chat-completions request.
QString systemMessage(const RecordedRequest &request) {
    const auto body = nlohmann::json::parse(request.body.toStdString());
    for (const auto &message : body.at("messages"))
        if (message.at("role") == "system")
            return QString::fromStdString(message.at("content").get<std::string>());
    return {};
}

// Starts `action` on the workspace; the task runs until its call ends.
QCoro::Task<> start(RefineWorkspace &w, RefineWorkspace::Action action) {
    switch (action) {
    case RefineWorkspace::Action::Revise:
        return w.revise();
    case RefineWorkspace::Action::Compress:
        return w.compress();
    case RefineWorkspace::Action::Refine:
        break;
    }
    return w.refine();
}

struct Fixture {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    std::unique_ptr<HistoryDatabase> database;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppStore> store;
    RecordingToasts toasts;
    std::unique_ptr<RefineWorkspace> workspace;

    Fixture() {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        database = std::make_unique<HistoryDatabase>(&host.services());
        storage = std::make_unique<LocalStorage>(data.paths().localStorageFile());
        store =
            std::make_unique<AppStore>(*storage, BuiltInTemplates::all(), database.get(), nullptr);
        store->updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
        workspace =
            std::make_unique<RefineWorkspace>(*store, &host.services(), database.get(), &toasts);
    }

    const HistoryItem &chat() { return *store->getHistoryItem(*workspace->activeChatId()); }
    QList<AnalyticsEntry> analytics() { return await(database->getAnalytics()); }
    void selectTemplate(const char *id) {
        store->updateSettings(
            [id](AppSettings &s) { s.selectedPromptId = QString::fromLatin1(id); });
    }
};

} // namespace

class TestRefineWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newChatThenRevisionsByChangeType() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough idea");
        f.server.enqueue(stream(contract("A Title", "Refined one")));
        await(w.refine());
        QCOMPARE(w.resultText(), QString("Refined one"));
        QCOMPARE(f.chat().title, std::optional<QString>("A Title"));
        QCOMPARE(f.chat().originalPrompt, QString("rough idea"));
        QCOMPARE(w.selectedIndex(), 0);
        QCOMPARE(userMessage(f.server.requests().last()), QString("rough idea"));
        QVERIFY(f.server.requests().last().target == "/api/v1/chat/completions");

        // Same input and template: a rerun whose user text is the displayed result.
        w.setResultText("Refined one, edited");
        f.server.enqueue(stream(contract("ignored", "Refined two")));
        await(w.refine());
        QCOMPARE(userMessage(f.server.requests().last()), QString("Refined one, edited"));
        QCOMPARE(f.chat().revisions.last().changeType, ChangeType::rerun);
        QCOMPARE(w.selectedIndex(), 1);
        QVERIFY(f.toasts.shown.isEmpty());

        f.selectTemplate("code-assistant");
        f.server.enqueue(stream(contract("t", "Refined three")));
        await(w.refine());
        QCOMPARE(f.chat().revisions.last().changeType, ChangeType::framework);
        QCOMPARE(f.toasts.shown.last().title, QString("Framework changed"));
        QCOMPARE(f.toasts.shown.last().description, QString("Switched to Code Assistant"));
        QCOMPARE(f.toasts.shown.last().durationMs, 3000);

        w.setInputText("new input");
        f.server.enqueue(stream(contract("t", "Refined four")));
        await(w.refine());
        QCOMPARE(userMessage(f.server.requests().last()), QString("new input"));
        QCOMPARE(f.chat().revisions.last().changeType, ChangeType::input);
        QCOMPARE(f.chat().revisions.last().inputPrompt, QString("new input"));
        QCOMPARE(f.toasts.shown.last().title, QString("Input prompt changed"));

        w.setInputText("newer input");
        f.selectTemplate("general-enhancer");
        f.server.enqueue(stream(contract("t", "Refined five")));
        await(w.refine());
        QCOMPARE(f.chat().revisions.last().changeType, ChangeType::both);
        QCOMPARE(f.toasts.shown.last().title, QString("Input and framework changed"));
        QCOMPARE(f.chat().revisions.size(), 4);

        // Metered: one row per call, all on this chat, with the reported usage.
        QTRY_COMPARE(f.analytics().size(), 5);
        for (const AnalyticsEntry &entry : f.analytics()) {
            QCOMPARE(entry.historyId, std::optional<QString>(f.chat().id));
            QCOMPARE(entry.totalTokens, std::optional<qint64>(30));
            QCOMPARE(entry.provider, ProviderId::openrouter);
        }
    }

    void stopKeepsTheTextSoFarAndStoresNothing() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        QSignalSpy errors(&w, &RefineWorkspace::providerError);
        w.setInputText("rough idea");
        const QString answer = contract("T", "Partial words then the rest");
        // Pieces of 7: the markers, the title and "Partial" arrive, the rest waits.
        f.server.enqueue(held(stream(answer), 5));
        QCoro::Task<> running = w.refine();
        QTRY_COMPARE(w.resultText(), QString("Partial"));
        QVERIFY(w.isBusy());
        w.stop();
        await(std::move(running));
        QVERIFY(!w.isBusy());
        QCOMPARE(w.resultText(), QString("Partial"));
        QVERIFY(!w.activeChatId());
        QVERIFY(f.store->state().history.isEmpty());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(f.toasts.shown.size(), 1);
        QCOMPARE(f.toasts.shown.last().kind, ToastKind::Info);
        QCOMPARE(f.toasts.shown.last().title, QString("Stopped"));
        await(w.waitForAnalytics());
        QVERIFY(f.analytics().isEmpty());

        // Stopping while idle does nothing; the next refine runs as usual.
        w.stop();
        QCOMPARE(f.toasts.shown.size(), 1);
        f.server.enqueue(stream(contract("T", "Whole answer")));
        await(w.refine());
        QCOMPARE(w.resultText(), QString("Whole answer"));
        QCOMPARE(f.store->state().history.size(), 1);
        QTRY_COMPARE(f.analytics().size(), 1);
    }

    void stoppedReviseAndCompressLeaveAnUnsavedEdit() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        const QString first = QString("first version ").repeated(10);
        f.server.enqueue(stream(contract("T", first)));
        await(w.refine());
        QTRY_COMPARE(f.analytics().size(), 1);

        w.setInputText("changed input");
        f.server.enqueue(held(stream(contract("T", "Revised text that goes on")), 5));
        QCoro::Task<> revising = w.revise();
        QTRY_COMPARE(w.resultText(), QString("Revised"));
        w.stop();
        await(std::move(revising));
        QCOMPARE(w.resultText(), QString("Revised"));
        QVERIFY(f.chat().revisions.isEmpty());
        QCOMPARE(w.selectedIndex(), 0);
        QVERIFY(w.hasUnsavedEdit());

        // Back to the stored text, then a compression stopped half way.
        w.selectVersion(0);
        f.server.enqueue(held(stream("short compressed form"), 2));
        QCoro::Task<> compressing = w.compress();
        QTRY_COMPARE(w.resultText(), QString("short compress"));
        QVERIFY(w.isBusy());
        w.stop();
        await(std::move(compressing));
        QCOMPARE(w.resultText(), QString("short compress"));
        QVERIFY(f.chat().revisions.isEmpty());
        QVERIFY(w.hasUnsavedEdit());
        QCOMPARE(f.toasts.shown.last().title, QString("Stopped"));

        // The partial text can be kept like any edit.
        w.saveVersionEdit();
        QCOMPARE(f.chat().refinedPrompt, QString("short compress"));
        await(w.waitForAnalytics());
        QCOMPARE(f.analytics().size(), 1);
    }

    void stopRacingTheLastEventStoresNothing() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        const QString answer = contract("T", "Almost done");
        ScriptedResponse response = stream(answer);
        // Only [DONE] is held: the whole answer has arrived when the stop races it.
        f.server.enqueue(held(response, response.chunks.size() - 1));
        QCoro::Task<> running = w.refine();
        QTRY_COMPARE(w.resultText(), QString("Almost done"));
        f.server.release();
        w.stop();
        await(std::move(running));
        QCOMPARE(w.resultText(), QString("Almost done"));
        QVERIFY(f.store->state().history.isEmpty());
        QCOMPARE(f.toasts.shown.last().title, QString("Stopped"));
        await(w.waitForAnalytics());
        QVERIFY(f.analytics().isEmpty());
    }

    void emptiedResultOpensANewChat() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("one");
        f.server.enqueue(stream(contract("T", "first")));
        await(w.refine());
        const QString firstChat = *w.activeChatId();
        w.setResultText("   ");
        f.server.enqueue(stream(contract("T", "second")));
        await(w.refine());
        QVERIFY(*w.activeChatId() != firstChat);
        QCOMPARE(f.store->state().history.size(), 2);
    }

    void emptyAnswerAndErrorsStoreNothing() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(QString(), false));
        await(w.refine());
        QVERIFY(f.store->state().history.isEmpty());
        QCOMPARE(w.resultText(), QString());

        w.setResultText("kept text");
        ScriptedResponse unauthorized = ScriptedResponse::split(R"({"error":"bad key"})", {});
        unauthorized.status = 401;
        unauthorized.reason = "Unauthorized";
        f.server.enqueue(unauthorized);
        QSignalSpy errors(&w, &RefineWorkspace::providerError);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Failed to refine prompt: API error: 401"));
        await(w.refine());
        QCOMPARE(errors.count(), 1);
        const QString message = errors.first().first().toString();
        QVERIFY(message.startsWith("API error: 401 - "));
        // The message names the server the call went to.
        QVERIFY2(message.endsWith(QStringLiteral(" (http://127.0.0.1:%1)").arg(f.server.port())),
                 qPrintable(message));
        QCOMPARE(w.resultText(), QString("kept text"));
        QVERIFY(f.store->state().history.isEmpty());
        QVERIFY(!w.isRefining());
        QTest::qWait(20);
        QVERIFY(f.analytics().isEmpty());
    }

    // A server that refuses the connection is named in the message, as scheme, host and port
    // only: user information, path and query of the configured base may carry a key.
    void refusedConnectionNamesTheServer() {
        Fixture f;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const QString base = QStringLiteral("http://user:sk-secret@127.0.0.1:%1/x?key=sk-q");
        f.store->updateSettings([&](AppSettings &s) {
            s.provider = ProviderId::ollama;
            s.ollamaBaseUrl = base.arg(port);
        });
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        QSignalSpy errors(&w, &RefineWorkspace::providerError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to refine prompt: "));
        await(w.refine());
        QCOMPARE(errors.count(), 1);
        const QString message = errors.first().first().toString();
        QVERIFY2(message.endsWith(QStringLiteral(" (http://127.0.0.1:%1)").arg(port)),
                 qPrintable(message));
        QVERIFY(!message.contains("sk-"));
        QCOMPARE(w.lastError(), message);
    }

    void serverOfEachProvider_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("server");
        QTest::newRow("openai") << int(ProviderId::openai) << ""
                                << "https://api.openai.com";
        QTest::newRow("ollama default") << int(ProviderId::ollama) << ""
                                        << "http://localhost:11434";
        QTest::newRow("ollama elsewhere") << int(ProviderId::ollama) << "http://10.0.0.5:8080/base/"
                                          << "http://10.0.0.5:8080";
        QTest::newRow("openrouter default") << int(ProviderId::openrouter) << ""
                                            << "https://openrouter.ai";
        QTest::newRow("vercel without URL") << int(ProviderId::vercel) << ""
                                            << "";
        QTest::newRow("vercel not a URL") << int(ProviderId::vercel) << "gateway"
                                          << "";
    }
    void serverOfEachProvider() {
        QFETCH(int, provider);
        QFETCH(QString, configured);
        QFETCH(QString, server);
        CompletionOptions options;
        options.provider = ProviderId(provider);
        options.baseUrl = options.vercelGatewayUrl = options.openrouterGatewayUrl = configured;
        QCOMPARE(ProviderServer::of(options), server);
        const QString annotated = ProviderServer::annotate("Connection refused", options);
        QCOMPARE(annotated, server.isEmpty() ? QString("Connection refused")
                                             : "Connection refused (" + server + ")");
        // Named once, however often the message passes through.
        QCOMPARE(ProviderServer::annotate(annotated, options), annotated);
    }

    void noUsageGivesNullCountsAndCost() {
        Fixture f;
        f.workspace->setInputText("rough");
        f.server.enqueue(stream(contract("T", "P"), false));
        await(f.workspace->refine());
        QTRY_COMPARE(f.analytics().size(), 1);
        const AnalyticsEntry entry = f.analytics().first();
        QCOMPARE(entry.inputTokens, std::nullopt);
        QCOMPARE(entry.totalTokens, std::nullopt);
        QCOMPARE(entry.cost, std::nullopt);
        QVERIFY(entry.duration >= 0);
    }

    void compress() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(contract("T", QString(400, QLatin1Char('a')))));
        await(w.refine());

        f.server.enqueue(stream("---PROMPT---\n" + QString(250, QLatin1Char('b'))));
        await(w.compress());
        QCOMPARE(f.toasts.shown.last().title, QString("Prompt compressed"));
        QCOMPARE(f.toasts.shown.last().description, QString("Reduced by 37.5% (400 → 250 chars)"));
        QCOMPARE(w.resultText(), QString(250, QLatin1Char('b')));
        QCOMPARE(w.selectedIndex(), 1);
        QVERIFY(f.chat().revisions.last().isCompressed);
        QCOMPARE(f.chat().revisions.last().inputPrompt, QString(400, QLatin1Char('a')));
        QCOMPARE(userMessage(f.server.requests().last()), QString(400, QLatin1Char('a')));

        // The selected version is already compressed.
        const int calls = f.server.requests().size();
        await(w.compress());
        QCOMPARE(f.toasts.shown.last().title, QString("Already compressed"));
        QCOMPARE(f.server.requests().size(), calls);

        // Not shorter: refused, text restored.
        w.selectVersion(0);
        f.server.enqueue(stream(QString(400, QLatin1Char('c'))));
        await(w.compress());
        QCOMPARE(f.toasts.shown.last().description,
                 QString("Compressed version (400 chars) is not shorter than original (400 "
                         "chars). No changes made."));
        QCOMPARE(w.resultText(), QString(400, QLatin1Char('a')));

        // An answer rather than a prompt: refused.
        f.server.enqueue(stream("Here's a shorter prompt for you"));
        await(w.compress());
        QCOMPARE(f.toasts.shown.last().description,
                 QString("AI generated an answer instead of compressing the prompt. Please try "
                         "again or rephrase your prompt."));
        QCOMPARE(f.chat().revisions.size(), 1);
    }

    void shortTextWarnsAndStillCompresses() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(contract("T", QString(90, QLatin1Char('a')))));
        await(w.refine());
        f.server.enqueue(stream(QString(40, QLatin1Char('b'))));
        await(w.compress());
        QCOMPARE(f.toasts.shown.at(0).title, QString("Prompt already concise"));
        QCOMPARE(f.toasts.shown.at(0).durationMs, 4000);
        QCOMPARE(f.toasts.shown.at(1).title, QString("Prompt compressed"));
    }

    void deletingVersionsMovesTheSelection() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(contract("T", "v1")));
        await(w.refine());
        for (const char *text : {"v2", "v3", "v4", "v5"}) {
            f.server.enqueue(stream(contract("T", text)));
            await(w.refine());
        }
        QCOMPARE(w.versions().size(), 5);
        // v5 selected, v3 deleted: the selection follows v5, now labelled v4.
        w.deleteVersion(2);
        QCOMPARE(w.selectedIndex(), 3);
        QCOMPARE(w.versions().at(3).label, QString("v4"));
        QCOMPARE(w.resultText(), QString("v5"));
        // The selected last version deleted: the one before it is selected and shown.
        w.deleteVersion(3);
        QCOMPARE(w.selectedIndex(), 2);
        QCOMPARE(w.resultText(), QString("v4"));
        QCOMPARE(f.toasts.shown.last().title, QString("Version deleted"));

        w.deleteVersion(0);
        QCOMPARE(f.toasts.shown.last().title, QString("Cannot delete first version"));
        QCOMPARE(w.versions().size(), 3);
    }

    void selectingAndSavingEdits() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(contract("T", "first")));
        await(w.refine());
        f.server.enqueue(stream(contract("T", "second")));
        await(w.refine());
        w.setResultText("second, edited");
        QVERIFY(w.hasUnsavedEdit());
        w.selectVersion(0);
        QCOMPARE(w.resultText(), QString("first"));
        QVERIFY(!w.hasUnsavedEdit());
        w.setResultText("first, edited");
        w.saveVersionEdit();
        QVERIFY(!w.hasUnsavedEdit());
        QCOMPARE(f.chat().refinedPrompt, QString("first, edited"));
        w.selectVersion(7);
        QCOMPARE(w.selectedIndex(), 0);
    }

    // A workspace deleted while its answer still streams (its window closed): the rest of the
    // answer reaches nobody and nothing more is stored.
    void deletedWhileStreaming_data() {
        QTest::addColumn<RefineWorkspace::Action>("action");
        QTest::newRow("refine") << RefineWorkspace::Action::Refine;
        QTest::newRow("revise") << RefineWorkspace::Action::Revise;
        QTest::newRow("compress") << RefineWorkspace::Action::Compress;
    }
    void deletedWhileStreaming() {
        QFETCH(RefineWorkspace::Action, action);
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        if (action != RefineWorkspace::Action::Refine) {
            f.server.enqueue(stream(contract("T", QString(400, QLatin1Char('a')))));
            await(w.refine());
        }
        const QList<HistoryItem> historyBefore = f.store->state().history;
        const qsizetype analyticsBefore = f.analytics().size();

        ScriptedResponse slow = stream(action == RefineWorkspace::Action::Compress
                                           ? QString(250, QLatin1Char('b'))
                                           : contract("T2", QString(80, QLatin1Char('c'))));
        // The last piece of text, the usage and the end wait until the workspace is gone.
        slow.chunks[slow.chunks.size() - 3].delayMs = -1;
        f.server.enqueue(slow);
        switch (action) {
        case RefineWorkspace::Action::Refine:
            w.refine();
            break;
        case RefineWorkspace::Action::Revise:
            w.revise();
            break;
        case RefineWorkspace::Action::Compress:
            w.compress();
            break;
        }
        QTRY_VERIFY(f.server.heldStreams() == 1);

        f.workspace.reset();
        f.server.release();
        QTRY_VERIFY(f.server.allResponsesFinished());
        QTest::qWait(200);
        QCOMPARE(f.store->state().history, historyBefore);
        QCOMPARE(f.analytics().size(), analyticsBefore);
    }

    // A call belongs to the chat it started in: another chat opened while it streams keeps
    // its own panes, and the answer is stored where the call began.
    void openingAnotherChatDuringACall_data() {
        QTest::addColumn<RefineWorkspace::Action>("action");
        QTest::addColumn<bool>("fromNewChat");
        QTest::newRow("refine of a new chat") << RefineWorkspace::Action::Refine << true;
        QTest::newRow("refine of a chat") << RefineWorkspace::Action::Refine << false;
        QTest::newRow("revise") << RefineWorkspace::Action::Revise << false;
        QTest::newRow("compress") << RefineWorkspace::Action::Compress << false;
    }
    void openingAnotherChatDuringACall() {
        QFETCH(RefineWorkspace::Action, action);
        QFETCH(bool, fromNewChat);
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        const QString other = f.store->addToHistory("other input", "other answer", "Other", "m").id;
        std::optional<QString> mine;
        w.setInputText("rough");
        if (!fromNewChat) {
            f.server.enqueue(stream(contract("T", QString(400, QLatin1Char('a')))));
            await(w.refine());
            mine = w.activeChatId();
            w.setInputText("changed");
        }
        const bool compressing = action == RefineWorkspace::Action::Compress;
        const QString answer = compressing ? QString(250, QLatin1Char('b')) : "the new answer";
        f.server.enqueue(heldAt(stream(compressing ? answer : contract("T2", answer)), 2));
        QCoro::Task<> running = start(w, action);
        QTRY_COMPARE(f.server.heldStreams(), 1);

        w.openChat(other);
        QCOMPARE(w.activeChatId(), std::optional<QString>(other));
        f.server.release();
        await(std::move(running));
        QVERIFY(!w.isBusy());
        QCOMPARE(w.activeChatId(), std::optional<QString>(other));
        QCOMPARE(w.inputText(), QString("other input"));
        QCOMPARE(w.resultText(), QString("other answer"));
        QVERIFY(!w.hasUnsavedEdit());
        QVERIFY(f.store->getHistoryItem(other)->revisions.isEmpty());
        if (fromNewChat) {
            QCOMPARE(f.store->state().history.size(), 2);
            const HistoryItem &made = f.store->state().history.first();
            QCOMPARE(made.originalPrompt, QString("rough"));
            QCOMPARE(made.refinedPrompt, answer);
        } else {
            const HistoryItem &began = *f.store->getHistoryItem(*mine);
            QCOMPARE(began.revisions.size(), 1);
            QCOMPARE(began.revisions.last().content, answer);
        }
    }

    // The open chat deleted while a call streams (its row's menu, Clear History): its texts
    // stay as a new chat's draft, the answer lands there, and nothing is stored or reported
    // as saved.
    void deletingTheOpenChatDuringACall_data() {
        QTest::addColumn<RefineWorkspace::Action>("action");
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("refine, deleted") << RefineWorkspace::Action::Refine << false;
        QTest::newRow("revise, deleted") << RefineWorkspace::Action::Revise << false;
        QTest::newRow("revise, history cleared") << RefineWorkspace::Action::Revise << true;
        QTest::newRow("compress, deleted") << RefineWorkspace::Action::Compress << false;
        QTest::newRow("compress, history cleared") << RefineWorkspace::Action::Compress << true;
    }
    void deletingTheOpenChatDuringACall() {
        QFETCH(RefineWorkspace::Action, action);
        QFETCH(bool, clearAll);
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        w.setInputText("rough");
        f.server.enqueue(stream(contract("T", QString(400, QLatin1Char('a')))));
        await(w.refine());
        const QString chatId = *w.activeChatId();
        QTRY_COMPARE(f.analytics().size(), 1);
        w.setInputText("changed");
        const bool compressing = action == RefineWorkspace::Action::Compress;
        const QString answer = compressing ? QString(250, QLatin1Char('b')) : "the later answer";
        f.server.enqueue(heldAt(stream(compressing ? answer : contract("T2", answer)), 2));
        QCoro::Task<> running = start(w, action);
        QTRY_COMPARE(f.server.heldStreams(), 1);
        const qsizetype toastsBefore = f.toasts.shown.size();

        if (clearAll)
            f.store->clearHistory();
        else
            f.store->deleteHistoryItem(chatId);
        QVERIFY(!w.activeChatId());
        QCOMPARE(w.inputText(), QString("changed"));
        QCOMPARE(f.toasts.shown.size(), toastsBefore + 1);
        QCOMPARE(f.toasts.shown.last().title, QString("This chat was deleted"));

        f.server.release();
        await(std::move(running));
        QVERIFY(!w.isBusy());
        QVERIFY(!w.activeChatId());
        QCOMPARE(w.resultText(), answer);
        QVERIFY(f.store->state().history.isEmpty());
        for (qsizetype i = toastsBefore; i < f.toasts.shown.size(); ++i)
            QVERIFY2(f.toasts.shown.at(i).kind != ToastKind::Success,
                     qPrintable(f.toasts.shown.at(i).title));
        await(w.waitForAnalytics());
        await(f.store->waitForWrites());
        QCOMPARE(f.analytics().size(), 1);
        QCOMPARE(w.analyticsFailure(), QString());
        QCOMPARE(f.store->firstWriteFailure(), QString());
        // Nothing is left to revise or compress; a refine starts a new chat from the draft.
        QVERIFY(!w.isReady(RefineWorkspace::Action::Revise));
        QVERIFY(!w.isReady(RefineWorkspace::Action::Compress));
        QVERIFY(w.isReady(RefineWorkspace::Action::Refine));
    }

    void readiness() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        QVERIFY(!w.isReady(RefineWorkspace::Action::Refine));
        w.setInputText("  \n ");
        QVERIFY(!w.isReady(RefineWorkspace::Action::Refine));
        w.setInputText("text");
        QVERIFY(w.isReady(RefineWorkspace::Action::Refine));
        QVERIFY(!w.isReady(RefineWorkspace::Action::Compress));
        f.store->updateSettings([](AppSettings &s) { s.provider = ProviderId::openai; });
        QVERIFY(!w.isReady(RefineWorkspace::Action::Refine));
        f.store->updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        QVERIFY(w.isReady(RefineWorkspace::Action::Refine));
        f.store->updateSettings([](AppSettings &s) {
            s.provider = ProviderId::vercel;
            s.apiKeys.vercel = "key";
            s.vercelGatewayUrl.clear();
        });
        QVERIFY(!w.isReady(RefineWorkspace::Action::Refine));
        await(w.refine());
        QCOMPARE(f.server.requests().size(), 0);
    }

    // A chat loaded at start holds no revision texts: opening reads them, and revising,
    // compressing, editing and deleting work on them as on a chat made in this run.
    void aStoredChatOpensWithEveryVersion() {
        Fixture f;
        HistoryItem stored;
        stored.id = "stored";
        stored.originalPrompt = "input 1";
        stored.refinedPrompt = "answer 1";
        stored.model = "m";
        stored.timestamp = 10;
        stored.systemPromptId = "general-enhancer";
        for (int n = 2; n <= 3; ++n) {
            Revision revision;
            revision.id = QStringLiteral("r%1").arg(n);
            revision.content = QStringLiteral("answer %1 ").arg(n) + QString(300, u'x');
            revision.inputPrompt = QStringLiteral("input %1").arg(n);
            revision.systemPromptId = "general-enhancer";
            revision.timestamp = 10 + n;
            revision.changeType = ChangeType::input;
            stored.revisions.append(revision);
        }
        await(f.database->saveHistoryItem(stored));
        await(f.store->loadHistory());
        QVERIFY(f.store->getHistoryItem("stored")->revisions.at(1).content.isEmpty());

        RefineWorkspace &w = *f.workspace;
        w.openChat("stored");
        QTRY_COMPARE(w.activeChatId(), std::optional<QString>("stored"));
        const QList<VersionEntry> versions = w.versions();
        QCOMPARE(versions.size(), 3);
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(versions.at(n).content,
                     n == 0 ? stored.refinedPrompt.toString() : stored.revisions.at(n - 1).content);
            QCOMPARE(versions.at(n).inputPrompt, n == 0 ? stored.originalPrompt.toString()
                                                        : stored.revisions.at(n - 1).inputPrompt);
        }
        QCOMPARE(w.selectedIndex(), 2);
        QCOMPARE(w.resultText(), stored.revisions.at(1).content);

        // The last input is the reference: the same input reruns.
        w.setInputText("input 3");
        f.server.enqueue(stream(contract("T", "answer 4")));
        await(w.refine());
        QCOMPARE(userMessage(f.server.requests().last()), stored.revisions.at(1).content);
        QCOMPARE(f.chat().revisions.last().changeType, ChangeType::rerun);
        f.server.enqueue(stream("---PROMPT---\nanswer"));
        w.selectVersion(2);
        await(w.compress());
        QVERIFY(f.chat().revisions.last().isCompressed);
        w.selectVersion(1);
        w.setResultText("answer 2, edited");
        w.saveVersionEdit();
        w.deleteVersion(2);
        await(f.store->waitForWrites());

        const HistoryItem reread = await(f.database->getHistoryItem("stored")).value();
        QStringList contents, inputs;
        for (const Revision &revision : reread.revisions) {
            contents << revision.content.left(16);
            inputs << revision.inputPrompt.left(8);
        }
        QCOMPARE(contents, (QStringList{"answer 2, edited", "answer 4", "answer"}));
        QCOMPARE(inputs, (QStringList{"input 2", "input 3", "answer 3"}));

        // A new chat lets the texts go; opening again reads them back.
        w.newChat();
        QVERIFY(f.store->getHistoryItem("stored")->revisions.at(0).content.isEmpty());
        w.openChat("stored");
        QTRY_COMPARE(w.resultText(), QString("answer"));
        QCOMPARE(w.versions().at(1).content, QString("answer 2, edited"));
    }

    // Only the last chat asked for is shown when reads overlap.
    void theLastOpenWins() {
        Fixture f;
        for (const char *id : {"one", "two"}) {
            HistoryItem chat;
            chat.id = id;
            chat.refinedPrompt = QStringLiteral("v1 of ") + id;
            Revision revision;
            revision.id = QStringLiteral("r-") + id;
            revision.content = QStringLiteral("v2 of ") + id;
            chat.revisions = {revision};
            await(f.database->saveHistoryItem(chat));
        }
        await(f.store->loadHistory());
        RefineWorkspace &w = *f.workspace;
        w.openChat("one");
        w.openChat("two");
        QTRY_COMPARE(w.resultText(), QString("v2 of two"));
        QTest::qWait(50);
        QCOMPARE(w.activeChatId(), std::optional<QString>("two"));
        QVERIFY(!f.store->holdsRevisionTexts("one"));
    }

    // Every stored result carries its keep-checks, in memory and in the database; a retry
    // names what was dropped and sends what the version was made from.
    void keepChecksAfterEveryActionAndRetry() {
        Fixture f;
        RefineWorkspace &w = *f.workspace;
        const QString input = QStringLiteral("Write a {{tone}} note to {{audience}} about `v2`.");
        w.setInputText(input);
        f.server.enqueue(stream(contract("Note", "Write a friendly note to {{audience}}.")));
        await(w.refine());
        std::optional<KeepReport> report = w.keepReport(0);
        QVERIFY(report);
        QCOMPARE(report->dropped,
                 (QList<KeepItem>{{KeepKind::placeholder, QStringLiteral("{{tone}}")},
                                  {KeepKind::inlineCode, QStringLiteral("`v2`")}}));
        QCOMPARE(report->keptOf(KeepKind::placeholder), 1);

        f.server.enqueue(stream(contract("Note", "Write a {{tone}} note to {{audience}} about "
                                                 "`v2`.")));
        await(w.retryKeeping());
        const RecordedRequest &retry = f.server.requests().last();
        QCOMPARE(userMessage(retry), input);
        QVERIFY(systemMessage(retry).startsWith(f.store->getSelectedPrompt()->content));
        QVERIFY(systemMessage(retry).contains(QStringLiteral("- {{tone}}\n- `v2`")));
        QCOMPARE(w.selectedIndex(), 1);
        QCOMPARE(f.chat().revisions.last().inputPrompt, input);
        report = w.keepReport(1);
        QVERIFY(report && !report->hasDropped());
        QCOMPARE(report->keptOf(KeepKind::placeholder), 2);

        // Nothing dropped: Retry has nothing to do and sends nothing.
        const qsizetype calls = f.server.requests().size();
        await(w.retryKeeping());
        QCOMPARE(f.server.requests().size(), calls);

        // Compress is checked against the text it compressed.
        f.server.enqueue(stream("---PROMPT---\nNote to {{audience}}."));
        await(w.compress());
        report = w.keepReport(2);
        QVERIFY(report);
        QCOMPARE(report->droppedOf(KeepKind::placeholder),
                 (QList<KeepItem>{{KeepKind::placeholder, QStringLiteral("{{tone}}")}}));

        // The checks survive a restart: read back from the database.
        await(f.store->waitForWrites());
        const std::optional<HistoryItem> stored =
            await(f.database->getHistoryItem(*w.activeChatId()));
        QVERIFY(stored);
        QCOMPARE(stored->keepCheck, f.chat().keepCheck);
        QCOMPARE(stored->revisions.size(), 2);
        QCOMPARE(stored->revisions.at(1).keepCheck, f.chat().revisions.at(1).keepCheck);
    }

    void keepChecksSwitchedOff() {
        Fixture f;
        f.store->updateSettings([](AppSettings &s) { s.keepChecks = false; });
        RefineWorkspace &w = *f.workspace;
        w.setInputText("Write a {{tone}} note.");
        f.server.enqueue(stream(contract("Note", "Write a note.")));
        await(w.refine());
        QCOMPARE(f.chat().keepCheck, std::nullopt);
        QCOMPARE(w.keepReport(0), std::nullopt);
        // A check stored earlier is not shown either while they are off.
        f.store->setKeepCheck(*w.activeChatId(), 0, KeepCheck::run("{{a}}", "b").toText());
        QCOMPARE(w.keepReport(0), std::nullopt);
        f.store->updateSettings([](AppSettings &s) { s.keepChecks = true; });
        QVERIFY(w.keepReport(0) && w.keepReport(0)->hasDropped());
    }
};

QTEST_GUILESS_MAIN(TestRefineWorkspace)
#include "tst_refineworkspace.moc"

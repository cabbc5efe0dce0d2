/*
 * Runs comparisons of provider and model pairs against a scripted loopback HTTP server, then
 * checks the answers, their figures, the metering rows and the versions kept in the history.
 * Fixture joins server, database, store and runner, and a responder picks each reply by the model
 * in the request. Similarity, pair parsing, choices and provider slots are tested directly,
 * without the server. Metering and store writes finish on their own time, so tests wait for them
 * before they read the database.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "providers/pricing.h"
#include "refine/builtintemplates.h"
#include "refine/compare/answersimilarity.h"
#include "refine/compare/comparisonchoices.h"
#include "refine/compare/comparisonrequest.h"
#include "refine/compare/comparisonrunner.h"
#include "refine/compare/providerslots.h"
#include "refine/refineworkspace.h"
#include "refine/versionusage.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A chat-completions stream of `answer` in pieces of `piece` characters, each `delayMs` after
// the one before; usage 10 in, 20 out unless left out.
ScriptedResponse stream(const QString &answer, int delayMs = 0, bool withUsage = true,
                        int piece = 6) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    // The last piece may be shorter: 14 characters in pieces of 6 go out as 6, 6 and 2.
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        // The number of braces matters: the extra level around "delta" makes "choices" an array
        // with one object in it. One level fewer would make it an object.
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, piece).toStdString()}}}}}}};
        response.chunks.append(
            {"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", delayMs});
    }
    // The usage comes in a chunk of its own with no choices, after all the text and without delay.
    if (withUsage)
        response.chunks.append(
            {R"(data: {"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})"
             "\n\n",
             0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// A plain HTTP failure instead of a stream; the body text is expected to turn up in the answer's
// error.
ScriptedResponse failing() {
    ScriptedResponse response;
    response.status = 503;
    response.reason = "Service Unavailable";
    response.chunks = {{"model overloaded", 0}};
    response.framing = ScriptedResponse::Framing::ContentLength;
    return response;
}

// Every piece from the `hold`-th on waits for release().
ScriptedResponse held(ScriptedResponse response, qsizetype hold) {
    // The position counts from 0, so a hold of 5 lets chunks 0 to 4 go. The usage and [DONE]
    // chunks lie behind the text and are held too.
    for (qsizetype i = hold; i < response.chunks.size(); ++i)
        response.chunks[i].delayMs = -1;
    return response;
}

// Builds the answer form with a title and a prompt part. The tests that hold streams depend on its
// exact length: the prompt starts after 26 characters plus the title, so at 27 for "T" and at 31
// for "Title".
QString contract(const QString &title, const QString &prompt) {
    return QStringLiteral("---TITLE---\n%1\n---PROMPT---\n%2").arg(title, prompt);
}

// Lets a responder choose its reply by model instead of by arrival order, which is not fixed when
// calls run side by side. A body without a model makes at() throw.
QString modelOf(const RecordedRequest &request) {
    return QString::fromStdString(
        nlohmann::json::parse(request.body.toStdString()).at("model").get<std::string>());
}

// The four pairs are spread over two providers, two on each, so a run with all of them stays
// within two calls per provider at a time.
const ComparisonPair kFast{ProviderId::openrouter, QStringLiteral("openai/gpt-4o-mini")};
const ComparisonPair kSlow{ProviderId::vercel, QStringLiteral("anthropic/claude-3-sonnet")};
// The name alone makes nothing fail. Only a responder that checks for this model does, and in the
// stop test the same pair streams normally.
const ComparisonPair kFailing{ProviderId::openrouter, QStringLiteral("x/failing")};
const ComparisonPair kNoUsage{ProviderId::vercel, QStringLiteral("y/no-usage")};

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The runner and the store go before the database, server, host and data directory that they were
// built on.
struct Fixture {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    std::unique_ptr<HistoryDatabase> database;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<ComparisonRunner> runner;

    Fixture() {
        // Registered before HistoryDatabase is built, which gets at the database through the
        // host's services.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        database = std::make_unique<HistoryDatabase>(&host.services());
        storage = std::make_unique<LocalStorage>(data.paths().localStorageFile());
        store =
            std::make_unique<AppStore>(*storage, BuiltInTemplates::all(), database.get(), nullptr);
        // Both gateways point at the loopback server, so the calls of the two providers used here
        // stay on this machine. Each provider also needs a key to count as set up.
        store->updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = kFast.model;
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.apiKeys.vercel = QStringLiteral("vk-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
            s.vercelGatewayUrl = server.url(QStringLiteral("/vercel")).toString();
        });
        runner = std::make_unique<ComparisonRunner>(*store, &host.services(), database.get());
    }
    // Runs before any member is destroyed, so pending writes and metering end while the store,
    // runner and database still exist.
    ~Fixture() {
        await(store->waitForWrites());
        await(runner->waitForMetering());
    }

    // Leaves the chat id unset, so keeping an answer to this request starts a new chat. It relies
    // on the store having a selected prompt, since the pointer is used without a check.
    ComparisonRequest request(const QString &input = QStringLiteral("rough idea")) const {
        ComparisonRequest request;
        request.userText = input;
        request.inputText = input;
        const SystemPrompt *selected = store->getSelectedPrompt();
        request.systemPrompt = selected->content;
        request.templateId = selected->id;
        request.templateName = selected->name;
        return request;
    }
    // Reads what has been written so far; wait for the runner's metering first to see the rows of
    // a run.
    QList<AnalyticsEntry> analytics() { return await(database->getAnalytics()); }
};

} // namespace

// The similarity, parsing, choices and slots tests need no Fixture. The tests that run comparisons
// each build their own, so no rows or chats carry over from one to the next.
class TestComparison : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void similarity_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("identical") << "Write a short poem about rain."
                                   << "Write a short poem about rain." << 1.0;
        QTest::newRow("disjoint") << "alpha beta gamma"
                                  << "one two three" << 0.0;
        // Reversed, only one word of four can stay in order: 2 × 1 / 8.
        QTest::newRow("reordered") << "alpha beta gamma delta"
                                   << "delta gamma beta alpha" << 0.25;
        // "red green" is shared in order: 2 × 2 shared words over 4 + 4 words is 0.5.
        QTest::newRow("half shared") << "red green blue yellow"
                                     << "red green cyan magenta" << 0.5;
        QTest::newRow("punctuation and spacing are not words") << "Hello, world!"
                                                               << "Hello   world" << 1.0;
        // By the same sum this would be 0 / 0, so two empty answers are defined as equal.
        QTest::newRow("both empty") << ""
                                    << "" << 1.0;
        QTest::newRow("one empty") << "some words"
                                   << "" << 0.0;
    }
    void similarity() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, expected);
        QCOMPARE(AnswerSimilarity::between(a, b), expected);
        // The result must not depend on which answer comes first, since repeats have no natural
        // order.
        QCOMPARE(AnswerSimilarity::between(b, a), expected);
    }

    void similarityAcrossRepeats() {
        // With fewer than two answers there is nothing to compare, and the result is absent rather
        // than 0 or 1.
        QVERIFY(!AnswerSimilarity::across({}));
        QVERIFY(!AnswerSimilarity::across({"only one"}));
        // (1 + 0 + 0) / 3
        QCOMPARE(*AnswerSimilarity::across({"a b", "a b", "c d"}), 1.0 / 3.0);
    }

    // An empty key stands for text that must be refused.
    void pairParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "openai:gpt-4o-mini"
                               << "openai:gpt-4o-mini";
        // Only the first colon separates provider and model. Splitting at the last one would make
        // "latest" the model.
        QTest::newRow("model with colons") << "ollama:llama3.2:latest"
                                           << "ollama:llama3.2:latest";
        QTest::newRow("model with a slash") << "openrouter:openai/gpt-4o"
                                            << "openrouter:openai/gpt-4o";
        QTest::newRow("unknown provider") << "acme:model"
                                          << "";
        QTest::newRow("no model") << "openai:"
                                  << "";
        QTest::newRow("no provider") << ":gpt-4o"
                                     << "";
        QTest::newRow("no colon") << "gpt-4o"
                                  << "";
    }
    void pairParsing() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        const auto pair = ComparisonPair::parse(text);
        // The key is built again from the parsed pair, so the accepted rows also check that text
        // and pair convert both ways without loss.
        QCOMPARE(pair ? pair->key() : QString(), key);
    }

    void choicesListSetUpProvidersWithTheCurrentPairFirst() {
        AppSettings settings;
        settings.provider = ProviderId::groq;
        // The user's current model must be offered, and offered first, even when its name is one
        // that no built-in list would have.
        settings.model = QStringLiteral("my-own-model");
        settings.apiKeys.groq = QStringLiteral("k");
        settings.apiKeys.anthropic = QStringLiteral("k");
        QList<ComparisonPair> pairs = ComparisonChoices::available(settings, {});
        QCOMPARE(pairs.first(), (ComparisonPair{ProviderId::groq, "my-own-model"}));
        // Only these two providers have a key, so no pair of another provider may appear.
        for (const ComparisonPair &pair : pairs)
            QVERIFY(pair.provider == ProviderId::groq || pair.provider == ProviderId::anthropic);
        // Putting the current pair first must not leave a second copy further down.
        QCOMPARE(pairs.count(pairs.first()), 1);
        // The first picks reach across providers.
        const QList<ComparisonPair> initial = ComparisonChoices::initial(pairs, 2);
        QCOMPARE(initial.size(), 2);
        QCOMPARE(initial.at(0), pairs.first());
        // The second pick moves on to the other provider instead of taking the next model of the
        // first one.
        QCOMPARE(initial.at(1).provider, ProviderId::anthropic);

        // Ollama appears once it has installed models, which are listed.
        pairs = ComparisonChoices::available(settings, {QStringLiteral("qwen3:8b")});
        QVERIFY(pairs.contains(ComparisonPair{ProviderId::ollama, "qwen3:8b"}));

        QCOMPARE(ComparisonChoices::problem({ProviderId::openai, "gpt-4o"}, settings),
                 QString("No API key for OpenAI"));
        // Ollama needs no API key, so the pair is accepted although no key is set.
        QVERIFY(ComparisonChoices::problem({ProviderId::ollama, "x"}, settings).isEmpty());
    }

    void providerSlotsCapEachProviderAndKeepOrder() {
        ProviderSlots providerSlots(2);
        QList<int> order;
        // The captures live in the lambda object and not in the coroutine, so the lambda is kept
        // in a named variable while waiting calls still use them. The provider and id are taken by
        // value because they must outlast the call.
        const auto take = [&providerSlots, &order](ProviderId provider, int id) -> QCoro::Task<> {
            co_await providerSlots.acquire(provider);
            order.append(id);
        };
        // The returned tasks are dropped on purpose: each coroutine starts at once and goes on by
        // itself when its slot comes free.
        take(ProviderId::openai, 1);
        take(ProviderId::openai, 2);
        take(ProviderId::openai, 3);
        take(ProviderId::groq, 4);
        // With two slots per provider, 1 and 2 fill those of OpenAI and 3 has to wait. 4 overtakes
        // it because Groq has slots of its own.
        QTRY_COMPARE(order, (QList<int>{1, 2, 4}));
        QCOMPARE(providerSlots.inUse(ProviderId::openai), 2);
        // 5 joins the queue behind 3, so the first release must let 3 go and only the second one
        // 5.
        take(ProviderId::openai, 5);
        providerSlots.release(ProviderId::openai);
        QTRY_COMPARE(order, (QList<int>{1, 2, 4, 3}));
        providerSlots.release(ProviderId::openai);
        QTRY_COMPARE(order, (QList<int>{1, 2, 4, 3, 5}));
    }

    void figuresPerColumnAndAnErrorStaysInItsColumn() {
        Fixture f;
        // Each model gets its own kind of reply: quick, slow, failing, or complete but without
        // usage.
        f.server.setResponder([](const RecordedRequest &request) {
            const QString model = modelOf(request);
            if (model == kFailing.model)
                return failing();
            if (model == kSlow.model)
                return stream(contract("Slow", "Slow answer arrives in time"), 30);
            if (model == kNoUsage.model)
                return stream(contract("None", "An answer without usage"), 0, false);
            return stream(contract("Fast", "Fast answer"));
        });
        QSignalSpy finished(f.runner.get(), &ComparisonRunner::finished);
        await(f.runner->run(f.request(), {kFast, kSlow, kFailing, kNoUsage}, 1));
        // The signal is sent once for the whole run, not once per column, and a failed column does
        // not hold it back.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.runner->isRunning());
        QCOMPARE(f.server.requests().size(), 4);
        for (const RecordedRequest &request : f.server.requests()) {
            const auto body = nlohmann::json::parse(request.body.toStdString());
            QVERIFY(body.at("messages").at(1).at("content") == "rough idea");
        }

        // The first index is the column, in the order the pairs were given, and the second is the
        // repeat.
        const ComparisonAnswer &fast = f.runner->answer(0, 0);
        QCOMPARE(fast.state, ComparisonAnswer::State::Done);
        QCOMPARE(fast.prompt, QString("Fast answer"));
        QCOMPARE(fast.title, QString("Fast"));
        // Checked before the next line reads the value.
        QVERIFY(fast.figures.firstTokenMs);
        QVERIFY(*fast.figures.firstTokenMs <= fast.figures.totalMs);
        QCOMPARE(fast.figures.inputTokens, std::optional<qint64>(10));
        QCOMPARE(fast.figures.outputTokens, std::optional<qint64>(20));
        QCOMPARE(fast.figures.totalTokens, std::optional<qint64>(30));
        QCOMPARE(fast.figures.cost, calculateCost(kFast.provider, kFast.model, 10, 20));
        // Two unknown costs would compare equal above, so this makes sure that there really is a
        // price.
        QVERIFY(fast.figures.cost);

        const ComparisonAnswer &slow = f.runner->answer(1, 0);
        QCOMPARE(slow.state, ComparisonAnswer::State::Done);
        QCOMPARE(slow.prompt, QString("Slow answer arrives in time"));
        // Eleven pieces, each 30 ms after the one before.
        QVERIFY2(slow.figures.totalMs >= 250, qPrintable(QString::number(slow.figures.totalMs)));
        QVERIFY(*slow.figures.firstTokenMs < slow.figures.totalMs);
        QCOMPARE(slow.figures.cost, calculateCost(kSlow.provider, kSlow.model, 10, 20));

        const ComparisonAnswer &failed = f.runner->answer(2, 0);
        QCOMPARE(failed.state, ComparisonAnswer::State::Failed);
        QVERIFY2(failed.error.startsWith("API error: 503 - model overloaded"),
                 qPrintable(failed.error));
        // The server's error text goes into the error field only and must not show up as an
        // answer.
        QVERIFY(failed.prompt.isEmpty());

        const ComparisonAnswer &noUsage = f.runner->answer(3, 0);
        QCOMPARE(noUsage.state, ComparisonAnswer::State::Done);
        QCOMPARE(noUsage.prompt, QString("An answer without usage"));
        // Without usage the call still counts as done, but its tokens are unknown. The cost is
        // then unknown as well, not zero.
        QVERIFY(!noUsage.figures.inputTokens);
        QVERIFY(!noUsage.figures.cost);
        QVERIFY(!f.runner->similarity(0));

        // Every answered call is metered as a comparison call, on no chat; nothing is stored.
        await(f.runner->waitForMetering());
        const QList<AnalyticsEntry> rows = f.analytics();
        // Three of the four calls: the failed one leaves no row, while the one without usage does.
        QCOMPARE(rows.size(), 3);
        QStringList models;
        for (const AnalyticsEntry &row : rows) {
            QVERIFY(row.comparisonRun);
            QVERIFY(!row.historyId);
            QVERIFY(!row.versionId);
            models.append(row.model);
            if (row.model == kFast.model) {
                QCOMPARE(row.provider, ProviderId::openrouter);
                QCOMPARE(row.totalTokens, std::optional<qint64>(30));
                QCOMPARE(row.cost, fast.figures.cost);
            }
        }
        // The rows come in no fixed order, so the names are sorted before they are compared with a
        // list in alphabetical order.
        models.sort();
        QCOMPARE(models, QStringList({kSlow.model, kFast.model, kNoUsage.model}));
        QVERIFY(f.store->state().history.isEmpty());
    }

    void streamsLiveWithTheTitleHidden() {
        Fixture f;
        f.server.setResponder([](const RecordedRequest &request) {
            // Pieces of 4: the markers, the title and the first words arrive; the rest waits.
            return held(stream(contract("Title", "Live words then more"), 0, true, 4),
                        modelOf(request) == kFast.model ? 10 : 9);
        });
        // One text per column, rebuilt from the signals just as a view would do it: a replacement
        // sets the whole text and an append adds to it. Both signals are needed to arrive at the
        // right text.
        QList<QString> shown(2);
        connect(f.runner.get(), &ComparisonRunner::answerReplaced, this,
                [&shown](int column, int, const QString &text) { shown[column] = text; });
        connect(f.runner.get(), &ComparisonRunner::answerAppended, this,
                [&shown](int column, int, const QString &piece) { shown[column] += piece; });
        // The task is kept instead of awaited, so that the test can look at the answers while the
        // run is under way.
        QCoro::Task<> running = f.runner->run(f.request(), {kFast, kSlow}, 1);
        QTRY_COMPARE(f.server.heldStreams(), 2);
        // 10 pieces of 4 are 40 characters. The markers and the title take 31 of them, which
        // leaves the 9 of "Live word".
        QTRY_COMPARE(shown[0], QString("Live word"));
        // 9 pieces are 36 characters and leave "Live " with a blank at the end, which is not shown
        // until more text follows.
        QTRY_COMPARE(shown[1], QString("Live"));
        for (const QString &text : shown)
            QVERIFY(!text.contains("---"));
        QCOMPARE(f.runner->answer(0, 0).state, ComparisonAnswer::State::Streaming);
        QVERIFY(f.runner->answer(0, 0).figures.firstTokenMs);
        // Each release lets one more piece of every held stream go.
        for (int guard = 0; f.runner->isRunning() && guard < 100; ++guard) {
            // The longer wait is six chunks: 51 characters make 13 pieces, usage and [DONE] make
            // 15 chunks, and 9 have gone. The limit of 100 rounds only keeps a stuck run from
            // looping for ever.
            f.server.release();
            // Runs the event loop, without which neither the server nor the runner would get any
            // further.
            QTest::qWait(10);
        }
        await(std::move(running));
        QCOMPARE(f.runner->answer(0, 0).state, ComparisonAnswer::State::Done);
        QCOMPARE(shown[0], QString("Live words then more"));
        QCOMPARE(shown[1], QString("Live words then more"));
    }

    void stopEndsEveryCallAndMetersNone() {
        Fixture f;
        f.server.setResponder([](const RecordedRequest &) {
            // Pieces of 7: the markers, the title and "Partial" arrive, the rest waits.
            return held(stream(contract("T", "Partial words then the rest"), 0, true, 7), 5);
        });
        // Three pairs on one provider: two are sent, the third waits for a free slot.
        const ComparisonPair third{ProviderId::openrouter, QStringLiteral("openai/gpt-4o")};
        // All three pairs use OpenRouter, so the limit of two calls per provider holds back the
        // last one.
        QCoro::Task<> running = f.runner->run(f.request(), {kFast, kFailing, third}, 1);
        QTRY_COMPARE(f.server.heldStreams(), 2);
        // Gives a third request time to arrive if the limit were not kept; checking at once could
        // pass too early.
        QTest::qWait(50);
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.runner->answer(2, 0).state, ComparisonAnswer::State::Waiting);
        // 5 pieces of 7 are 35 characters, 27 of them before the prompt. That leaves "Partial "
        // and the text without its final blank.
        QTRY_COMPARE(f.runner->answer(0, 0).prompt, QString("Partial"));
        QVERIFY(f.runner->isRunning());
        f.runner->stop();
        // Must return although the server still holds both streams open: stopping does not wait
        // for their ends.
        await(std::move(running));
        QVERIFY(!f.runner->isRunning());
        for (int column = 0; column < 3; ++column)
            QCOMPARE(f.runner->answer(column, 0).state, ComparisonAnswer::State::Stopped);
        // The text so far stays; the waiting call was never sent.
        QCOMPARE(f.runner->answer(0, 0).prompt, QString("Partial"));
        QCOMPARE(f.server.requests().size(), 2);
        // An answer that was stopped cannot be kept, even though it has some text.
        QVERIFY(!f.runner->keep(0, 0));
        await(f.runner->waitForMetering());
        QVERIFY(f.analytics().isEmpty());
    }

    void repeatsGiveASimilarity() {
        Fixture f;
        // Counts the calls of the second pair only, so its odd calls get one text and its even
        // calls the other, whatever the first pair does in between.
        int slowCalls = 0;
        f.server.setResponder([&slowCalls](const RecordedRequest &request) {
            if (modelOf(request) == kFast.model)
                return stream(contract("T", "the same steady answer"));
            // The second pair answers differently each time.
            return stream(
                contract("T", ++slowCalls % 2 ? "one two three four" : "one two five six"));
        });
        await(f.runner->run(f.request(), {kFast, kSlow}, 2));
        // Two pairs with two repeats each.
        QCOMPARE(f.server.requests().size(), 4);
        QCOMPARE(f.runner->similarity(0), std::optional<double>(1.0));
        // The two answers share "one two" in order: 2 × 2 / 8 = 0.5.
        QCOMPARE(f.runner->similarity(1), std::optional<double>(0.5));
        await(f.runner->waitForMetering());
        QCOMPARE(f.analytics().size(), 4);
    }

    void keepStoresExactlyOneRevisionLikeARefine() {
        Fixture f;
        RefineWorkspace workspace(*f.store, &f.host.services(), f.database.get(), nullptr);
        workspace.setInputText("rough idea");
        // The first reply is queued for the refine that creates the chat. The responder for the
        // comparison is set later.
        f.server.enqueue(stream(contract("Chat Title", "First version")));
        await(workspace.refine());
        QVERIFY(workspace.activeChatId());
        const QString chatId = *workspace.activeChatId();
        // The refine's own metering row must be there before the rows are counted further down.
        await(workspace.waitForAnalytics());

        // A new input: the kept answer is an input change, as a refine would record it.
        workspace.setInputText("sharper idea");
        const std::optional<ComparisonRequest> request =
            ComparisonRequest::fromWorkspace(workspace, *f.store);
        QVERIFY(request);
        QCOMPARE(request->chatId, std::optional<QString>(chatId));
        QCOMPARE(request->userText, QString("sharper idea"));
        QCOMPARE(request->changeType, ChangeType::input);

        f.server.setResponder([](const RecordedRequest &request) {
            return stream(
                contract("T", modelOf(request) == kFast.model ? "Kept answer" : "Other answer"));
        });
        await(f.runner->run(*request, {kSlow, kFast}, 1));
        await(f.runner->waitForMetering());
        // Taken before keeping, to show afterwards that no second chat was made.
        const qsizetype chats = f.store->state().history.size();
        // Column 1 is the fast pair, as the run above lists the slow one first.
        const std::optional<KeptVersion> kept = f.runner->keep(1, 0);
        QVERIFY(kept);
        QCOMPARE(kept->chatId, chatId);
        // Index 0 is the chat's first text, so the first revision is version 1 although it is at
        // position 0 in the list of revisions.
        QCOMPARE(kept->versionIndex, 1);
        QVERIFY(!f.runner->keep(1, 0)); // once only
        QVERIFY(f.runner->answer(1, 0).kept);

        const HistoryItem *chat = f.store->getHistoryItem(chatId);
        QCOMPARE(f.store->state().history.size(), chats);
        QCOMPARE(chat->revisions.size(), 1);
        const Revision &revision = chat->revisions.first();
        QCOMPARE(revision.id, kept->versionId);
        QCOMPARE(revision.content, QString("Kept answer"));
        QCOMPARE(revision.model, kFast.model);
        QCOMPARE(revision.inputPrompt, QString("sharper idea"));
        QCOMPARE(revision.changeType, ChangeType::input);
        QCOMPARE(revision.systemPromptId, request->templateId);

        // Stored, and the call's metering now names the version, so the version shows its
        // tokens and cost; the other call stays on no chat.
        workspace.showLastVersion(chatId);
        QCOMPARE(workspace.selectedIndex(), 1);
        QCOMPARE(workspace.resultText(), QString("Kept answer"));
        QCOMPARE(workspace.inputText(), QString("sharper idea"));
        // The kept revision is in the store at once but reaches the database later, so the read
        // below has to wait for the write.
        await(f.store->waitForWrites());
        const std::optional<HistoryItem> stored = await(f.database->getHistoryItem(chatId));
        QVERIFY(stored);
        QCOMPARE(stored->revisions.size(), 1);
        QCOMPARE(stored->revisions.first().model, kFast.model);
        const QList<AnalyticsEntry> rows = f.analytics();
        QCOMPARE(rows.size(), 3); // the refine's and the two comparison calls
        // Looks for the row by version id, since the order of the rows is not fixed.
        const auto linked = std::find_if(rows.begin(), rows.end(), [&](const AnalyticsEntry &e) {
            return e.versionId == kept->versionId;
        });
        QVERIFY(linked != rows.end());
        QCOMPARE(linked->historyId, std::optional<QString>(chatId));
        QCOMPARE(linked->model, kFast.model);
        QVERIFY(linked->comparisonRun);
        QList<AnalyticsEntry> ofChat = rows;
        // Rows without a chat compare unequal to the id and are removed too. That leaves the
        // refine's row and the one of the kept answer.
        ofChat.removeIf([&](const AnalyticsEntry &e) { return e.historyId != chatId; });
        QCOMPARE(ofChat.size(), 2);
        const auto usage = VersionUsage::match(workspace.versions(), ofChat);
        QVERIFY(usage.at(0));
        // Version 0 came from the refine and must not be matched with a comparison call.
        QVERIFY(!usage.at(0)->comparisonRun);
        QVERIFY(usage.at(1));
        QCOMPARE(usage.at(1)->id, linked->id);
        QCOMPARE(usage.at(1)->cost, calculateCost(kFast.provider, kFast.model, 10, 20));

        // Keeping a second answer adds one more revision, a rerun of the first kept one.
        QVERIFY(f.runner->keep(0, 0));
        QCOMPARE(f.store->getHistoryItem(chatId)->revisions.size(), 2);
        QCOMPARE(f.store->getHistoryItem(chatId)->revisions.last().changeType, ChangeType::rerun);
    }

    void keepWithoutAChatStartsOne() {
        Fixture f;
        f.server.setResponder(
            [](const RecordedRequest &) { return stream(contract("New Chat", "Its first text")); });
        await(f.runner->run(f.request(), {kFast, kSlow}, 1));
        const std::optional<KeptVersion> kept = f.runner->keep(1, 0);
        QVERIFY(kept);
        // The kept answer is the chat's own first text and not a revision, so its index is 0.
        QCOMPARE(kept->versionIndex, 0);
        QCOMPARE(f.store->state().history.size(), 1);
        const HistoryItem &chat = f.store->state().history.first();
        QCOMPARE(chat.id, kept->chatId);
        QCOMPARE(chat.title, std::optional<QString>("New Chat"));
        QCOMPARE(chat.refinedPrompt, QString("Its first text"));
        QCOMPARE(chat.originalPrompt, QString("rough idea"));
        // Column 1 is the slow pair, and the new chat takes its model from there, not from the
        // settings, which name the fast one.
        QCOMPARE(chat.model, kSlow.model);
        await(f.store->waitForWrites());
        await(f.runner->waitForMetering());
        // The link runs after the chat's own write, which its foreign key needs.
        const auto linked = [&] {
            const QList<AnalyticsEntry> rows = f.analytics();
            return std::any_of(rows.begin(), rows.end(), [&](const AnalyticsEntry &e) {
                // The first version has no id of its own: it goes by the id of its chat, so both
                // fields hold the same value.
                return e.historyId == kept->chatId && e.versionId == kept->chatId;
            });
        };
        // Asked again until it holds, because the row may be linked only after both waits above
        // have returned.
        QTRY_VERIFY(linked());
    }
};

// The application object provides the event loop that the loopback server, the coroutines and the
// waiting macros run on.
QTEST_GUILESS_MAIN(TestComparison)
#include "tst_comparison.moc"

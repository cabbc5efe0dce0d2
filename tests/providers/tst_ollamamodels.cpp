/*
 * Checks how OllamaModelList fetches, parses and merges the names of installed models. The network
 * tests script a loopback server, await refresh() and then read models(), error() and the requests
 * the server saw. The parser and merge tests call the static parseTags() and merged() on bodies
 * and lists built in memory, with no server. Network tests build their own data directory, host
 * and servers, so no state passes from one test to the next.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "providers/ollamamodellist.h"

#include <QSignalSpy>
#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Builds a JSON answer for a loopback server. Tests that need the answer held back change the
// delay of its first chunk before they enqueue it.
ScriptedResponse json(const QByteArray &body, int status = 200) {
    ScriptedResponse response = ScriptedResponse::split(body, {});
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

// Four entries that must give three names: the last repeats "qwen2.5-coder:7b", and
// "my-own:latest" shows that "name" alone is enough.
const QByteArray kTags = R"({"models":[
  {"name":"llama3.2:latest","model":"llama3.2:latest","size":2019393189},
  {"name":"qwen2.5-coder:7b","model":"qwen2.5-coder:7b"},
  {"name":"my-own:latest"},
  {"name":"qwen2.5-coder:7b"}]})";

// Flattens options to their values in order, with "*" after a custom one, so one comparison checks
// order, duplicates and the custom flag.
QStringList values(const QList<ModelOption> &options) {
    QStringList list;
    for (const ModelOption &option : options)
        list << option.value + (option.custom ? "*" : "");
    return list;
}

} // namespace

class TestOllamaModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void installedModelsAreAskedForAndMerged() {
        TempDataDir data;
        FakeHostServices host(data.path());
        LoopbackHttpServer server;
        server.enqueue(json(kTags));
        // Declared after the host whose services it is given, so the list is destroyed first.
        OllamaModelList list(&host.services());
        QSignalSpy changes(&list, &OllamaModelList::changed);
        // The base's trailing slash does not double the path's.
        await(list.refresh(server.url().toString()));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().target, QByteArray("/api/tags"));
        QCOMPARE(list.models(),
                 QStringList({"llama3.2:latest", "qwen2.5-coder:7b", "my-own:latest"}));
        QVERIFY(list.error().isEmpty());
        QVERIFY(!list.isLoading());
        // One complete refresh emits changed() exactly twice; a missing or an extra emission fails
        // here.
        QCOMPARE(changes.count(), 2);

        // After the catalogue, before the custom ones; "x:latest" is "x", each once.
        const QList<ModelOption> catalogue{{"Llama 3.2", "llama3.2", false},
                                           {"Mistral", "mistral", false},
                                           {"my-own (custom)", "my-own", true}};
        // "llama3.2:latest" is already there as "llama3.2" and adds nothing, "qwen2.5-coder:7b" is
        // new and goes in before the custom entry, and "my-own:latest" gives way to the custom
        // "my-own". Three plus three entries become four.
        QCOMPARE(values(OllamaModelList::merged(catalogue, list.models())),
                 QStringList({"llama3.2", "mistral", "qwen2.5-coder:7b", "my-own*"}));
        // With no catalogue to match, the names keep their ":latest".
        QCOMPARE(values(OllamaModelList::merged({}, list.models())),
                 QStringList({"llama3.2:latest", "qwen2.5-coder:7b", "my-own:latest"}));
    }

    void tagsAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("valid");
        // An empty list is a valid answer, unlike a body without a list.
        QTest::newRow("none installed") << QByteArray(R"({"models":[]})") << QStringList() << true;
        QTest::newRow("blank names dropped")
            << QByteArray(R"({"models":[{"name":"  "},{"name":"a"}]})") << QStringList{"a"} << true;
        QTest::newRow("not json") << QByteArray("<html>proxy</html>") << QStringList() << false;
        QTest::newRow("no models member") << QByteArray(R"({"tags":[]})") << QStringList() << false;
        QTest::newRow("models not a list")
            << QByteArray(R"({"models":{"name":"a"}})") << QStringList() << false;
        QTest::newRow("name not text")
            << QByteArray(R"({"models":[{"name":7}]})") << QStringList() << false;
        QTest::newRow("entry not an object")
            << QByteArray(R"({"models":["a"]})") << QStringList() << false;
        // Ten thousand brackets that never close must end in an Error, not in exhausted stack.
        QTest::newRow("deeply nested")
            << QByteArray(R"({"models":)") + QByteArray(10000, '[') << QStringList() << false;
    }

    void tagsAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, models);
        QFETCH(bool, valid);
        // Rows marked invalid expect an empty list as well, so the comparison alone would pass if
        // the parser wrongly returned one. QVERIFY(valid) catches that case, and the handler
        // catches a valid body that was rejected.
        try {
            QCOMPARE(OllamaModelList::parseTags(body), models);
            QVERIFY(valid);
        } catch (const Error &) {
            QVERIFY(!valid);
        }
    }

    // An answer of 200,000 names (near the size limit): each once, the first kMaxModels kept,
    // and the merge with the catalogue stays linear.
    void largeAnswersAreCapped() {
        // Names run from m0 to m99999 and then start again, so entry 100,000 is m0 once more.
        QByteArray body = "{\"models\":[";
        const int count = 200000;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                body += ',';
            // Every name twice over, the second time further on.
            body += "{\"name\":\"m" + QByteArray::number(i % (count / 2)) + "\"}";
        }
        body += "]}";
        const QStringList names = OllamaModelList::parseTags(body);
        QCOMPARE(names.size(), OllamaModelList::kMaxModels);
        QCOMPARE(names.first(), QStringLiteral("m0"));
        QCOMPARE(names.last(), QStringLiteral("m%1").arg(OllamaModelList::kMaxModels - 1));
        QList<ModelOption> catalogue{{QStringLiteral("m0"), QStringLiteral("m0"), false},
                                     {QStringLiteral("mine"), QStringLiteral("mine"), true}};
        const QList<ModelOption> merged = OllamaModelList::merged(catalogue, names);
        // The catalogue's m0 is also the first name, so the two count once; the extra one is the
        // custom "mine", which stays last.
        QCOMPARE(merged.size(), OllamaModelList::kMaxModels + 1);
        QCOMPARE(merged.at(1).value, QStringLiteral("m1"));
        QVERIFY(merged.last().custom);
        // A broken entry far beyond the cap still makes it no list.
        body.chop(2);
        // A parser that stopped reading at the cap would return a list here instead of throwing.
        body += ",{\"name\":5}]}";
        QVERIFY_THROWS_EXCEPTION(Error, OllamaModelList::parseTags(body));
    }

    void failuresSayWhereAndKeepNothing() {
        TempDataDir data;
        FakeHostServices host(data.path());
        LoopbackHttpServer server;
        OllamaModelList list(&host.services());
        // Without the trailing slash, so the expected messages can be built from the very text
        // passed to refresh().
        const QString base = server.url().toString().chopped(1);

        server.enqueue(json(kTags));
        await(list.refresh(base));
        QCOMPARE(list.models().size(), 3);

        // A server that answers something else: the old list goes, the message says so.
        server.enqueue(json("not json"));
        await(list.refresh(base));
        QVERIFY(list.models().isEmpty());
        QCOMPARE(list.error(), QString("Ollama at %1 sent no list of models").arg(base));

        // The body is well-formed JSON, but the status decides: this counts as not reachable, not
        // as a missing list.
        server.enqueue(json(R"({"error":"boom"})", 500));
        await(list.refresh(base));
        QCOMPARE(list.error(), QString("Ollama is not reachable at %1").arg(base));

        // Nothing listens: refused at once.
        quint16 closedPort = 0;
        {
            // The inner scope must end before the refresh, since the port is free only once this
            // server is destroyed.
            LoopbackHttpServer gone;
            closedPort = gone.port();
        }
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        await(list.refresh(closed));
        QCOMPARE(list.error(), QString("Ollama is not reachable at %1").arg(closed));

        // A server that never answers is given up after the time-out.
        ScriptedResponse silent = json(kTags);
        // Nothing releases this chunk, so only the list's own time-out can end the await below.
        silent.chunks.first().delayMs = -1;
        server.enqueue(silent);
        QElapsedTimer clock;
        clock.start();
        await(list.refresh(base));
        QVERIFY(clock.elapsed() < 10'000);
        QCOMPARE(list.error(), QString("Ollama is not reachable at %1").arg(base));

        // A good answer clears the message.
        server.enqueue(json(kTags));
        await(list.refresh(base));
        QVERIFY(list.error().isEmpty());
        QCOMPARE(list.models().size(), 3);
    }

    void addressOutsideTheAllowListIsNeverContacted() {
        TempDataDir data;
        FakeHostServices host(data.path());
        // Loopback, but not an address the allow-list admits.
        LoopbackHttpServer server(QHostAddress(QStringLiteral("127.0.0.2")));
        // Queued so that a wrongly made request would succeed and show up as models.
        server.enqueue(json(kTags));
        OllamaModelList list(&host.services());
        await(list.refresh(server.url().toString()));
        QVERIFY(list.models().isEmpty());
        QVERIFY(list.error().startsWith("Ollama is not reachable at http://127.0.0.2:"));
        // Gives a late connection time to arrive before the count is read.
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), 0);
    }

    void onlyTheLatestRequestCountsAndOutsideTheHostNothingIsAsked() {
        TempDataDir data;
        FakeHostServices host(data.path());
        LoopbackHttpServer slow;
        ScriptedResponse held = json(R"({"models":[{"name":"old"}]})");
        held.chunks.first().delayMs = -1;
        slow.enqueue(held);
        LoopbackHttpServer fast;
        fast.enqueue(json(R"({"models":[{"name":"new"}]})"));
        OllamaModelList list(&host.services());
        // Kept without awaiting, so a second refresh can start while this one is pending.
        QCoro::Task<> first = list.refresh(slow.url().toString());
        // The first request must have reached its server before the second starts, or the two
        // would not overlap.
        QTRY_COMPARE(slow.requests().size(), 1);
        await(list.refresh(fast.url().toString()));
        slow.release();
        // Waits until the older refresh has ended, so a late "old" would already have replaced
        // "new" when the list is compared.
        await(std::move(first));
        QCOMPARE(list.models(), QStringList{"new"});

        // With no host services, refresh() still completes and leaves no error; the fast server's
        // count stays at the one earlier request.
        OllamaModelList outside(nullptr);
        await(outside.refresh(fast.url().toString()));
        QVERIFY(outside.models().isEmpty() && outside.error().isEmpty());
        QCOMPARE(fast.requests().size(), 1);
    }
};

// The tests need an event loop for sockets and timers but no display.
QTEST_GUILESS_MAIN(TestOllamaModels)
#include "tst_ollamamodels.moc"

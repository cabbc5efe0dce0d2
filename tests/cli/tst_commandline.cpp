#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the real executable while this test's event loop keeps serving the loopback server.
Run runQuilltide(const QStringList &arguments, const QByteArray &input = {}) {
    QProcess process;
    process.start(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments);
    process.write(input);
    process.closeWriteChannel();
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ScriptedResponse answer(const QString &text) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < text.size(); at += 5) {
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", text.mid(at, 5).toStdString()}}}}}}};
        response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    }
    response.chunks.append(
        {R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})"
         "\n\n",
         0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kKey = "sk-or-v1-MARKER-7f3a9c";

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private:
    QStringList base(const LoopbackHttpServer &server) const {
        return {QStringLiteral("--provider"), QStringLiteral("openrouter"),
                QStringLiteral("--base-url"), server.url(QStringLiteral("/api/v1")).toString()};
    }

    QList<AnalyticsEntry> analytics(const TempDataDir &data) {
        FakeHostServices host(data.path());
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        HistoryDatabase database(&host.services());
        return await(database.getAnalytics());
    }

private Q_SLOTS:
    void keysRefineAndHistory() {
        TempDataDir data;
        LoopbackHttpServer server;

        const Run set = runQuilltide({"keys", "set", "openrouter"}, kKey + "\n");
        QCOMPARE(set.exitCode, 0);
        const Run list = runQuilltide({"keys", "list"});
        QCOMPARE(list.exitCode, 0);
        QVERIFY(list.out.contains("openrouter\tset\n"));
        QVERIFY(list.out.contains("openai\tnot set\n"));

        server.enqueue(
            answer("---TITLE---\nShort Title\n---PROMPT---\nA refined prompt.\nTwo lines."));
        const Run refined = runQuilltide(QStringList{"refine", "make it better"} + base(server));
        QCOMPARE(refined.exitCode, 0);
        QCOMPARE(refined.out, QByteArray("A refined prompt.\nTwo lines.\n"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("authorization"), "Bearer " + kKey);

        const Run history = runQuilltide({"history", "--json"});
        QCOMPARE(history.exitCode, 0);
        const auto chats = nlohmann::json::parse(history.out.toStdString());
        QCOMPARE(chats.size(), size_t(1));
        QVERIFY(chats[0]["title"] == "Short Title");
        const QList<AnalyticsEntry> rows = analytics(data);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().historyId,
                 std::optional<QString>(QString::fromStdString(chats[0]["id"])));
        QCOMPARE(rows.first().totalTokens, std::optional<qint64>(7));

        // Standard input and --json.
        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nFrom stdin."));
        const Run json = runQuilltide(QStringList{"refine", "--json"} + base(server), "piped text");
        QCOMPARE(json.exitCode, 0);
        const auto result = nlohmann::json::parse(json.out.toStdString());
        QVERIFY(result["prompt"] == "From stdin.");
        QVERIFY(result["provider"] == "openrouter");
        QVERIFY(result["inputTokens"] == 3);
        QVERIFY(result.contains("cost") && result.contains("duration") && result.contains("id"));

        // The per-call options did not change the stored settings.
        QVERIFY(!readFile(data.paths().localStorageFile()).contains("127.0.0.1"));

        // The key never shows in any output or file but the encrypted vault.
        for (const QByteArray &text :
             {set.out, set.err, list.out, list.err, refined.out, refined.err, json.out, json.err,
              readFile(data.paths().logFile()), readFile(data.paths().localStorageFile())})
            QVERIFY(!text.contains("MARKER"));
        QVERIFY(!readFile(data.paths().vaultFile()).contains("MARKER"));

        QCOMPARE(runQuilltide({"keys", "clear", "openrouter"}).exitCode, 0);
        QVERIFY(runQuilltide({"keys", "list"}).out.contains("openrouter\tnot set\n"));
    }

    void providerFailureStoresNothing() {
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        ScriptedResponse unauthorized =
            ScriptedResponse::split(R"({"error":{"message":"No auth credentials found"}})", {});
        unauthorized.status = 401;
        unauthorized.reason = "Unauthorized";
        server.enqueue(unauthorized);
        const Run run = runQuilltide(QStringList{"refine", "text"} + base(server));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("API error: 401 - "), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(runQuilltide({"history", "--json"}).out, QByteArray("[]\n"));
        QVERIFY(analytics(data).isEmpty());
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"} << QByteArray("unknown command");
        QTest::newRow("unknown provider")
            << QStringList{"refine", "x", "--provider", "acme"} << QByteArray("unknown provider");
        QTest::newRow("unknown template")
            << QStringList{"refine", "x", "--template", "nope"} << QByteArray("unknown template");
        QTest::newRow("key for ollama")
            << QStringList{"keys", "set", "ollama"} << QByteArray("unknown provider");
        QTest::newRow("empty input")
            << QStringList{"refine", "-"} << QByteArray("nothing to refine");
        QTest::newRow("option without value")
            << QStringList{"refine", "x", "--model"} << QByteArray("--model needs a value");
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        TempDataDir data;
        const Run run = runQuilltide(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }

    void templatesList() {
        TempDataDir data;
        const Run run = runQuilltide({"templates"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count('\n'), 19);
        QVERIFY(run.out.startsWith("costar-framework\tCOSTAR Framework\ttext\n"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

/*
 * Runs the compare command of the built executable as a child process while a loopback server in
 * the test process answers for both providers, then checks the output, the requests and what is
 * left in the data folder. Runs within a test share one fresh folder, so keys stored by one run
 * serve the next. Metered calls are read straight from the database, chats through the history
 * command. Requests and rows add up over a test, so the order of its runs matters.
 */
#include "awaittask.h"
#include "commandrun.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

using Run = CommandResult;

// The real executable, with the loopback server answering meanwhile.
Run runQuilltide(const QStringList &arguments, const QByteArray &input = {}) {
    CommandOptions options;
    options.input = input;
    return runCommand(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments, options);
}

// Cuts the text into events of five UTF-16 units, so a marker arrives in pieces ("---TI", "TLE--")
// and the command has to join them before it can read it. The 42 characters of the first answer
// give nine events, the last holding only "r.".
ScriptedResponse answer(const QString &text, bool withUsage) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < text.size(); at += 5) {
        // The extra brace level after "choices" makes it an array of one object; with one level
        // less it would be a plain object.
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", text.mid(at, 5).toStdString()}}}}}}};
        response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    }
    // Usage has its own event with an empty choices array, so a reader can't expect a choice in
    // every event.
    if (withUsage)
        response.chunks.append(
            {R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})"
             "\n\n",
             0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

} // namespace

class TestCompareCommand : public QObject {
    Q_OBJECT

private:
    // Opens the database file anew on each call, after the runs that wrote to it have ended.
    QList<AnalyticsEntry> analytics(const TempDataDir &data) {
        FakeHostServices host(data.path());
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        HistoryDatabase database(&host.services());
        return await(database.getAnalytics());
    }
    // Counts the elements of the printed array. Output that isn't JSON makes parse throw instead
    // of passing for zero chats.
    qsizetype chats() {
        const Run history = runQuilltide({"history", "--json"});
        return static_cast<qsizetype>(nlohmann::json::parse(history.out.toStdString()).size());
    }

private Q_SLOTS:
    void comparesPrintsAndKeepsOnlyWhenAsked() {
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, "sk-or-test\n").exitCode, 0);
        QCOMPARE(runQuilltide({"keys", "set", "vercel"}, "vk-test\n").exitCode, 0);
        server.setResponder([](const RecordedRequest &request) {
            // The base URLs below give each provider its own path, which tells the calls apart.
            // Only the first gets usage, so the second covers a provider that reports none.
            const bool first = request.target.startsWith("/api/v1");
            return answer(first ? "---TITLE---\nOne\n---PROMPT---\nFirst answer."
                                : "---TITLE---\nTwo\n---PROMPT---\nSecond answer.",
                          first);
        });
        const QStringList pairs{"--pair",     "openrouter:openai/gpt-4o-mini",
                                "--pair",     "vercel:y/no-price",
                                "--base-url", "openrouter=" + server.url("/api/v1").toString(),
                                "--base-url", "vercel=" + server.url("/vercel").toString()};

        const Run json = runQuilltide(QStringList{"compare", "make it better", "--json"} + pairs);
        QCOMPARE(json.exitCode, 0);
        // One JSON object per line for each pair. Without trimmed, the final newline would add an
        // empty third element.
        const QList<QByteArray> lines = json.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const auto first = nlohmann::json::parse(lines.at(0).toStdString());
        QVERIFY(first["provider"] == "openrouter");
        QVERIFY(first["model"] == "openai/gpt-4o-mini");
        QVERIFY(first["runs"].size() == 1);
        QVERIFY(first["runs"][0]["prompt"] == "First answer.");
        QVERIFY(first["runs"][0]["inputTokens"] == 3);
        QVERIFY(first["runs"][0]["cost"].is_number());
        QVERIFY(first["runs"][0]["firstTokenMs"].is_number());
        // A single run has no other run to be measured against, so the value is null and not 0 or
        // 100.
        QVERIFY(first["similarity"].is_null());
        QVERIFY(!first.contains("kept"));
        const auto second = nlohmann::json::parse(lines.at(1).toStdString());
        QVERIFY(second["runs"][0]["prompt"] == "Second answer.");
        QVERIFY(second["runs"][0]["cost"].is_null());
        QVERIFY(second["runs"][0]["outputTokens"].is_null());
        QCOMPARE(server.requests().size(), 2);
        // Metered, not stored.
        QList<AnalyticsEntry> rows = analytics(data);
        // The call that reported no usage gets a row as well.
        QCOMPARE(rows.size(), 2);
        for (const AnalyticsEntry &row : rows) {
            QVERIFY(row.comparisonRun);
            QVERIFY(!row.historyId);
        }
        QCOMPARE(chats(), 0);

        // Plain blocks, with repeats and a similarity; --keep 2 stores the second pair's answer.
        const Run kept = runQuilltide(
            QStringList{"compare", "make it better", "--repeat", "2", "--keep", "2"} + pairs);
        QCOMPARE(kept.exitCode, 0);
        QVERIFY2(kept.out.contains("== 1. OpenRouter · openai/gpt-4o-mini ==\n"), kept.out);
        QVERIFY(kept.out.contains("-- run 2\n"));
        QVERIFY(kept.out.contains("First answer.\n"));
        // Both runs of a pair receive the same scripted text, hence 100%.
        QVERIFY(kept.out.contains("similarity 100%\n"));
        QVERIFY(kept.out.contains("No price\nSecond answer.\n"));
        QVERIFY(kept.out.contains("kept as chat "));
        // Two calls from the first comparison plus 2 pairs times 2 runs make 6.
        QCOMPARE(server.requests().size(), 6);
        QCOMPARE(chats(), 1);
        rows = analytics(data);
        QCOMPARE(rows.size(), 6);
        // The kept pair ran twice but gives one chat, so a single row among the six points at a
        // chat.
        QCOMPARE(std::count_if(rows.begin(), rows.end(),
                               [](const AnalyticsEntry &row) { return row.historyId.has_value(); }),
                 1);
    }

    void wrongCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        // One pair here and five in the next row lie just outside the allowed range.
        QTest::newRow("one pair") << QStringList{"compare", "t", "--pair", "openai:gpt-4o"}
                                  << QByteArray("2 to 4 --pair");
        QTest::newRow("five pairs")
            << QStringList{"compare", "t",        "--pair", "openai:a", "--pair", "openai:b",
                           "--pair",  "openai:c", "--pair", "openai:d", "--pair", "openai:e"}
            << QByteArray("2 to 4 --pair");
        // "gpt-4o" has no colon and so no provider part; the other pair is well formed, which
        // leaves this as the error to report.
        QTest::newRow("bad pair") << QStringList{"compare", "t",      "--pair",
                                                 "gpt-4o",  "--pair", "openai:gpt-4o"}
                                  << QByteArray("PROVIDER:MODEL");
        QTest::newRow("repeat 4") << QStringList{"compare", "t",        "--pair",   "openai:a",
                                                 "--pair",  "openai:b", "--repeat", "4"}
                                  << QByteArray("--repeat takes 1, 2 or 3");
        // The upper bound in the message follows the number of pairs given, here 2.
        QTest::newRow("keep beyond the pairs")
            << QStringList{"compare", "t",        "--pair", "openai:a",
                           "--pair",  "openai:b", "--keep", "3"}
            << QByteArray("--keep takes the number of a pair, 1 to 2");
        // The text is one space, not an empty argument: blank text has to count as nothing too.
        QTest::newRow("empty text")
            << QStringList{"compare", " ", "--pair", "openai:a", "--pair", "openai:b"}
            << QByteArray("nothing to compare");
    }
    void wrongCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        TempDataDir data;
        const Run run = runQuilltide(arguments);
        // Code 2 stands for a wrong command line, 1 for a failed command. No key is stored here,
        // so the arguments have to be checked before the keys, or the missing key would be
        // reported instead.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err);
    }

    // The fresh folder holds no key for either pair; the message names the provider of the first
    // one.
    void aMissingKeyStopsBeforeAnyCall() {
        TempDataDir data;
        const Run run = runQuilltide(
            {"compare", "t", "--pair", "openai:gpt-4o", "--pair", "anthropic:claude-haiku-4.5"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("No API key for OpenAI"), run.err);
    }
};

QTEST_GUILESS_MAIN(TestCompareCommand)
#include "tst_comparecommand.moc"

/*
 * Tests the executable's MCP server from outside, over its standard input and output. One test
 * starts a Node client, which starts the server in turn; refinements go to a loopback HTTP server
 * in this process, and the results are checked in the client's report, in the requests received
 * and in the history database on disk. The other test writes raw lines straight to the server,
 * valid and malformed, and matches the answers by id. Because the loopback server depends on this
 * process's event loop, child processes are awaited by running that loop.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;
using json = nlohmann::json;

namespace {

// The middle part serves as a marker: searches look for MCPMARKER alone, so a shortened form of
// the key that keeps it is found as well.
const QByteArray kKey = "sk-or-v1-MCPMARKER-41d8";

// Waits for the process while this test's event loop keeps serving the loopback server.
bool waitForExit(QProcess &process, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // Looked at again because the loop may have ended at the deadline just as the process did;
    // such a run still counts as finished.
    if (process.state() == QProcess::NotRunning)
        return true;
    // Ends the process and waits for it, so that no child outlives the test and its QProcess is
    // not destroyed while running.
    process.kill();
    process.waitForFinished();
    return false;
}

// No environment is set, so the child inherits that of the test. Closing the write channel gives
// it end of input after the given bytes. A run that had to be killed yields -1.
int runQuilltide(const QStringList &arguments, const QByteArray &input = {}) {
    QProcess process;
    process.start(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments);
    process.write(input);
    process.closeWriteChannel();
    return waitForExit(process) ? process.exitCode() : -1;
}

// Builds a streamed answer of three events: the text as one delta, the token usage with an empty
// choices list, and the end mark. The blank line after an event is what ends it.
ScriptedResponse answer(const QString &text) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    // The nested braces make choices an array that holds one object, whose delta is an object with
    // the content.
    const json chunk = {{"choices", {{{"delta", {{"content", text.toStdString()}}}}}}};
    response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    // The line breaks stand outside the raw string, which would keep them as backslashes and
    // letters. 11 + 22 gives 33, the total looked for later in the client's report and in the
    // analytics.
    response.chunks.append(
        {R"(data: {"choices":[],"usage":{"prompt_tokens":11,"completion_tokens":22,"total_tokens":33}})"
         "\n\n",
         0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// Stored settings that send refinements to the loopback server, and the key in the vault.
void useLoopbackProvider(const TempDataDir &data, const LoopbackHttpServer &server) {
    {
        // The inner block destroys the AppCore before the executable is started.
        AppCore core(nullptr, data.paths());
        core.store().updateSettings([&](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
        // Saves the settings now, since the child process has to read them from storage and shares
        // no memory with this core.
        core.store().persistNow();
        core.storage().flush();
    }
    // The key goes in through standard input, ended by a newline, and not as an argument.
    QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey + "\n"), 0);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMcpServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The official SDK's client lists prompts and tools, gets a prompt and refines through
    // the server; the chat lands in the shared history, tagged and metered.
    void officialClientListsAndRefines() {
        const QString clientDir = QStringLiteral(QUILLTIDE_MCP_CLIENT_DIR);
        // A missing SDK fails the test instead of skipping it, before a server or client is
        // started.
        if (!QFileInfo::exists(clientDir + QStringLiteral("/node_modules/@modelcontextprotocol")))
            QFAIL("the MCP SDK is not installed: run `npm ci` in tests/cli/mcpclient "
                  "(scripts/setup.sh test does)");
        TempDataDir data;
        LoopbackHttpServer server;
        useLoopbackProvider(data, server);
        // Queued before the client runs. The text carries both parts of the reply: Rain Haiku
        // becomes the title, and the two lines after the second marker become the prompt.
        server.enqueue(
            answer("---TITLE---\nRain Haiku\n---PROMPT---\nWrite a haiku.\nAbout rain."));

        QProcess node;
        node.setWorkingDirectory(clientDir);
        // The client gets the path of the executable as its argument and prints one JSON report,
        // which the checks below read.
        node.start(QStringLiteral(QUILLTIDE_NODE), {clientDir + QStringLiteral("/client.mjs"),
                                                    QStringLiteral(QUILLTIDE_EXECUTABLE)});
        node.closeWriteChannel();
        // The refine request arrives during this wait; a wait that blocked the event loop would
        // leave it unanswered.
        QVERIFY(waitForExit(node, 120000));
        const QByteArray err = node.readAllStandardError();
        QVERIFY2(node.exitCode() == 0, err.constData());
        const json out = json::parse(node.readAllStandardOutput().toStdString());
        QVERIFY2(!out.contains("error"), out.dump(2).c_str());

        QVERIFY(out["serverVersion"]["name"] == "quilltide");
        QVERIFY(out["capabilities"].contains("prompts") && out["capabilities"].contains("tools"));
        // The count and the first name are fixed here, so a change to the prompt list has to be
        // carried over.
        QCOMPARE(out["prompts"].size(), size_t(19));
        QVERIFY(out["prompts"][0]["name"] == "costar-framework");
        QVERIFY(out["prompts"][0]["arguments"][0]["name"] == "text");
        QVERIFY(out["prompts"][0]["arguments"][0]["required"] == true);
        const json &messages = out["prompt"]["messages"];
        // First the template's instructions, then the user's text just as it was given.
        QCOMPARE(messages.size(), size_t(2));
        QVERIFY(messages[0]["content"]["text"].get<std::string>().starts_with(
            "You are an expert prompt engineer."));
        QVERIFY(messages[1]["content"]["text"] == "write a haiku about rain");

        std::vector<std::string> tools;
        for (const json &tool : out["tools"])
            tools.push_back(tool["name"]);
        // The comparison includes the order of the tools.
        QCOMPARE(tools, (std::vector<std::string>{"refine", "list_history", "get_chat"}));

        const json &refined = out["refine"]["structuredContent"];
        QVERIFY2(out["refine"]["isError"] == false, out["refine"].dump().c_str());
        QVERIFY(refined["prompt"] == "Write a haiku.\nAbout rain.");
        QVERIFY(refined["title"] == "Rain Haiku");
        QVERIFY(refined["provider"] == "openrouter");
        QVERIFY(refined["totalTokens"] == 33);
        // Checked only for its type, so the test does not depend on the amount.
        QVERIFY(refined["cost"].is_number());
        const std::string chatId = refined["chatId"];
        // The refine with an unknown template, checked below, fails before anything is sent, so a
        // single request arrives.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("authorization"), "Bearer " + kKey);
        // The template asked for reached the provider as the system message.
        QVERIFY(server.requests().first().body.contains("RTF framework"));

        // An unknown template is reported inside a normal result with isError set, and the text
        // names it.
        QVERIFY(out["refineFailure"]["isError"] == true);
        QVERIFY(out["refineFailure"]["content"][0]["text"].get<std::string>().find(
                    "no-such-template") != std::string::npos);
        // The failed refine left no chat behind.
        QCOMPARE(out["history"]["structuredContent"]["chats"].size(), size_t(1));
        QVERIFY(out["history"]["structuredContent"]["chats"][0]["id"] == chatId);
        const json &chat = out["chat"]["structuredContent"];
        QVERIFY(chat["versions"][0]["content"] == "Write a haiku.\nAbout rain.");
        QVERIFY(chat["versions"][0]["input"] == "make it better");
        QVERIFY(chat["tags"] == json::array({"MCP"}));

        // The window reads the same database: the chat, its mark and its metering are there.
        FakeHostServices host(data.path());
        // The real SQLite service is put over the data folder's database file, so these checks
        // read stored data through the storage classes rather than through the server's answers.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        HistoryDatabase database(&host.services());
        const QList<HistoryItem> history = await(database.getAllHistory());
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().id, QString::fromStdString(chatId));
        QCOMPARE(history.first().systemPromptId, QStringLiteral("rtf-framework"));
        // The tags are optional, hence the check before they are followed.
        QVERIFY(history.first().tags && history.first().tags->first().name == "MCP");
        const QList<AnalyticsEntry> metered = await(database.getAnalytics());
        QCOMPARE(metered.size(), 1);
        // The metering entry points back to its chat, and its total is the 33 from the usage
        // event.
        QCOMPARE(metered.first().historyId, std::optional<QString>(history.first().id));
        QCOMPARE(metered.first().totalTokens, std::optional<qint64>(33));

        // The key shows nowhere but in the vault; the server wrote nothing to standard error.
        QVERIFY(out.dump().find("MCPMARKER") == std::string::npos);
        QVERIFY(!readFile(data.paths().logFile()).contains("MCPMARKER"));
        QVERIFY2(out["serverStderr"] == "", out["serverStderr"].dump().c_str());
    }

    // Malformed traffic gets JSON-RPC errors, and the server keeps serving after each.
    void malformedMessagesGetErrors() {
        // No key is stored for this test, which the refine case with id 12 relies on.
        TempDataDir data;
        QProcess process;
        process.start(QStringLiteral(QUILLTIDE_EXECUTABLE), {QStringLiteral("mcp")});
        QVERIFY(process.waitForStarted());

        // One line to send and the answer expected for it. The order of the cases matters for
        // answers with a null id, which are matched by position.
        struct Case {
            QByteArray line;
            json id;  // of the answer; null for those that cannot name one
            int code; // 0: a result
        };
        // Messages built as JSON values: moc misreads JSON text inside raw strings.
        const auto request = [](json id, const char *method, json params = json()) {
            // A null id or null params leaves the member out altogether, so a null id produces a
            // notification.
            json message = {{"jsonrpc", "2.0"}, {"method", method}};
            if (!id.is_null())
                message["id"] = std::move(id);
            if (!params.is_null())
                message["params"] = std::move(params);
            return QByteArray::fromStdString(message.dump());
        };
        const json clientInfo = {{"name", "t"}, {"version", "1"}};
        // The padding alone is 10 MiB, so the whole message is larger. It has to be refused with a
        // null id although it carries id 90.
        json hugeParams = {{"pad", std::string(10 * 1024 * 1024, 'x')}};
        // Parsed back so that one member can be altered. A wrong version still leaves a usable id,
        // so that answer names 10; an object is no valid id, so the answer to the next message
        // carries null.
        json oldVersion = json::parse(request(10, "ping").toStdString());
        oldVersion["jsonrpc"] = "1.0";
        json objectId = json::parse(request(1, "ping").toStdString());
        objectId["id"] = {{"a", 1}};
        // The codes keep the kinds of failure apart: -32700 for text that is not JSON, -32600 for
        // JSON that is no acceptable request, -32601 for an unknown method and -32602 for bad
        // parameters. The ping at the end shows that the server still answers after all of them.
        const QList<Case> cases = {
            {request(1, "initialize",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", json::object()},
                      {"clientInfo", clientInfo}}),
             1, 0},
            {"{not json", nullptr, -32700},
            {request(2, "no/such/method"), 2, -32601},
            {request(3, "prompts/get"), 3, -32602},
            {request(4, "prompts/get", {{"name", "general-enhancer"}}), 4, -32602},
            {request(5, "prompts/get", {{"name", "nope"}, {"arguments", {{"text", "x"}}}}), 5,
             -32602},
            {request(6, "tools/call"), 6, -32602},
            {request(7, "tools/call", {{"name", "nope"}}), 7, -32602},
            {request(8, "initialize", json::object()), 8, -32602},
            {request(9, "tools/list", json::array({1})), 9, -32602},
            {QByteArray::fromStdString(oldVersion.dump()), 10, -32600},
            {QByteArray::fromStdString(objectId.dump()), nullptr, -32600},
            {"[" + request(11, "ping") + "]", nullptr, -32600},
            {"42", nullptr, -32600},
            {request(90, "ping", hugeParams), nullptr, -32600},
            // A refine without a key is a tool error, not a protocol error.
            {request(12, "tools/call", {{"name", "refine"}, {"arguments", {{"text", "hi"}}}}), 12,
             0},
            {request("s-13", "initialize", {{"protocolVersion", "1999-01-01"}}), "s-13", 0},
            {request(nullptr, "notifications/initialized"), json(), 0},
            {request(14, "ping"), 14, 0},
        };
        // Everything is sent before an answer is read; the end of input then makes the server
        // finish, with exit code 0.
        for (const Case &c : cases)
            process.write(c.line + "\n");
        process.closeWriteChannel();
        QVERIFY(waitForExit(process));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardError(), QByteArray());

        // Keyed by the id's JSON text: a number stands as it is and a string keeps its quotes, so
        // the two cannot be mistaken for each other.
        std::map<std::string, json> byId;
        std::vector<json> withoutId;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            // With exceptions turned off, bad JSON gives a discarded value, so the check can show
            // the line instead of the test ending in an exception.
            const json message = json::parse(line.toStdString(), nullptr, false);
            QVERIFY2(!message.is_discarded(), line.left(200).constData());
            QVERIFY(message["jsonrpc"] == "2.0");
            if (message["id"].is_null())
                withoutId.push_back(message);
            else
                byId[message["id"].dump()] = message;
        }
        size_t nullAnswers = 0;
        for (const Case &c : cases) {
            if (c.id.is_null() && c.code == 0)
                continue; // a notification: no answer
            // Answers with a null id cannot say which line they belong to, so they are taken in
            // the order sent: the first is for the unparsable line, the fifth for the oversized
            // one.
            const json &message = c.id.is_null() ? withoutId.at(nullAnswers++) : byId[c.id.dump()];
            if (c.code == 0)
                QVERIFY2(message.contains("result"), message.dump().c_str());
            else
                QVERIFY2(message["error"]["code"] == c.code,
                         (c.line.left(80) + " -> " + QByteArray::fromStdString(message.dump()))
                             .constData());
        }
        // No answer with a null id may be left over. The 19 cases split into 13 with an id, 5
        // answered with null and 1 notification, so an extra reply of either kind changes a count.
        QCOMPARE(nullAnswers, withoutId.size());
        QCOMPARE(byId.size(), size_t(13));
        // A version the server knows is returned as asked for; 1999-01-01 is answered with
        // 2025-11-25 instead.
        QVERIFY(byId["1"]["result"]["protocolVersion"] == "2025-06-18");
        QVERIFY(byId["\"s-13\""]["result"]["protocolVersion"] == "2025-11-25");
        QVERIFY(byId["12"]["result"]["isError"] == true);
        QVERIFY(byId["12"]["result"]["content"][0]["text"].get<std::string>().find(
                    "No API key for openai") != std::string::npos);
    }
};

// No window is shown, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestMcpServer)
#include "tst_mcpserver.moc"

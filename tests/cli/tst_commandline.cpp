/*
 * Runs the real quilltide executable as a child process and checks its exit code, its two output
 * streams and the files it leaves. A test creates its TempDataDir before the first run, because
 * runQuilltide passes no folder, and later runs build on what earlier ones stored there. Provider
 * calls go to a loopback server in the test process, so a reply has to be queued before the run
 * that asks for it. Variables set with qputenv reach the child and stay set for later tests until
 * they are unset. Where output is not enough, a test reads or damages the database, vault, salt
 * and settings files directly.
 */
#include "awaittask.h"
#include "commandrun.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/capability.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

using Run = CommandResult;

// Tells whether the child keeps the test's own privileges or loses root's power to pass over file
// modes. Tests that take permissions away need asUser: under root a read-only database would still
// be written and a vault without any permission still be read.
enum class Rights { asStarted, asUser };

// The real executable, with the loopback server answering meanwhile. As a user, root's power
// to ignore file permissions is gone for the whole child.
Run runQuilltide(const QStringList &arguments, const QByteArray &input = {},
                 Rights rights = Rights::asStarted) {
    // The default options leave the child's privileges untouched; a modifier is set for asUser
    // alone.
    CommandOptions options;
    options.input = input;
    if (rights == Rights::asUser)
        options.childModifier = [] {
            // Taken out of the bounding set, a capability is no longer granted to root when the
            // executable is started. An ordinary user may not make this call, but has no such
            // capability to lose either, so the result is not looked at.
            prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            // This second capability covers reading files and searching folders. With only the
            // first one dropped, root could still read a vault that has no permissions.
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        };
    return runCommand(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments, options);
}

// Builds a provider's streamed reply as server-sent events: the text in pieces of five characters,
// then the token usage, then the end mark. The cuts fall inside the section marks, so
// "---TITLE---" arrives as "---TI", "TLE--" and "-" plus what follows, and the client has to join
// the pieces before it looks for sections.
ScriptedResponse answer(const QString &text) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < text.size(); at += 5) {
        // The extra pair of braces makes "choices" an array with one object:
        // {"choices":[{"delta":{"content":"..."}}]}. With one pair less it would become a plain
        // object.
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", text.mid(at, 5).toStdString()}}}}}}};
        // The empty line ends an event; without it the client would read this piece and the next
        // as one.
        response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    }
    // Usage comes in an event of its own with no choices. Tests rely on these numbers: 3 input
    // tokens in the --json result and 7 total tokens in the analytics row.
    response.chunks.append(
        {R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})"
         "\n\n",
         0});
    // Ends the stream in the chat completions format, so it has to be the last chunk.
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// Returns empty bytes for a file that cannot be opened, the same as for an empty file.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The word MARKER inside the key is what the tests search for in outputs and files, so it must not
// occur in any other text they send.
const QByteArray kKey = "sk-or-v1-MARKER-7f3a9c";

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. A failed QCOMPARE or QVERIFY returns from the function
// it stands in, so the lines after it, including any that restore permissions or variables, do not
// run.
class TestCommandLine : public QObject {
    Q_OBJECT

private:
    // Options that point a single run at the loopback server. They name openrouter, so a test
    // using them stores a key under that name first.
    QStringList base(const LoopbackHttpServer &server) const {
        return {QStringLiteral("--provider"), QStringLiteral("openrouter"),
                QStringLiteral("--base-url"), server.url(QStringLiteral("/api/v1")).toString()};
    }

    // Reads the analytics rows in the test process, through a fake host on the same data folder.
    // It is called after the child has ended, so the rows are those the child left in the file.
    QList<AnalyticsEntry> analytics(const TempDataDir &data) {
        FakeHostServices host(data.path());
        // The database service is registered before HistoryDatabase is built on the same services
        // and queries it.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        HistoryDatabase database(&host.services());
        return await(database.getAnalytics());
    }

private Q_SLOTS:
    // Follows one key and its chats through a single folder: set, list, refine, history, clear.
    // The steps depend on each other, so their order matters: refine needs the stored key, and the
    // history check expects exactly the one chat made before it.
    void keysRefineAndHistory() {
        TempDataDir data;
        LoopbackHttpServer server;

        // The key is piped in with a line break, as echo would send it. The break must not be
        // stored: the authorization header below is compared with the key alone.
        const Run set = runQuilltide({"keys", "set", "openrouter"}, kKey + "\n");
        QCOMPARE(set.exitCode, 0);
        const Run list = runQuilltide({"keys", "list"});
        QCOMPARE(list.exitCode, 0);
        // Each line is the provider, a tab and its state. Matching from the tab to the line break
        // keeps "set" from being found in "not set".
        QVERIFY(list.out.contains("openrouter\tset\n"));
        QVERIFY(list.out.contains("openai\tnot set\n"));

        // Queued before the run, since runQuilltide returns only after the child has ended and the
        // child needs the reply to finish.
        server.enqueue(
            answer("---TITLE---\nShort Title\n---PROMPT---\nA refined prompt.\nTwo lines."));
        const Run refined = runQuilltide(QStringList{"refine", "make it better"} + base(server));
        QCOMPARE(refined.exitCode, 0);
        // Only the text after the prompt mark is printed, without title or marks. The reply ends
        // at "Two lines." with no line break, so the last one here is added by the command.
        QCOMPARE(refined.out, QByteArray("A refined prompt.\nTwo lines.\n"));
        QCOMPARE(server.requests().size(), 1);
        // The header holds exactly the key that was stored, which also shows that it was read back
        // from the vault by a second process.
        QCOMPARE(server.requests().first().header("authorization"), "Bearer " + kKey);

        const Run history = runQuilltide({"history", "--json"});
        QCOMPARE(history.exitCode, 0);
        const auto chats = nlohmann::json::parse(history.out.toStdString());
        QCOMPARE(chats.size(), size_t(1));
        // The title comes from the reply's title section, which the plain output above left out.
        QVERIFY(chats[0]["title"] == "Short Title");
        const QList<AnalyticsEntry> rows = analytics(data);
        QCOMPARE(rows.size(), 1);
        // The analytics row points at the chat by its id, so both have to be stored under the same
        // one.
        QCOMPARE(rows.first().historyId,
                 std::optional<QString>(QString::fromStdString(chats[0]["id"])));
        // The 7 is the total_tokens value from the usage event in answer().
        QCOMPARE(rows.first().totalTokens, std::optional<qint64>(7));

        // Standard input and --json.
        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nFrom stdin."));
        // With no text argument, the prompt is taken from standard input.
        const Run json = runQuilltide(QStringList{"refine", "--json"} + base(server), "piped text");
        QCOMPARE(json.exitCode, 0);
        const auto result = nlohmann::json::parse(json.out.toStdString());
        QVERIFY(result["prompt"] == "From stdin.");
        QVERIFY(result["provider"] == "openrouter");
        QVERIFY(result["inputTokens"] == 3);
        // These three differ from run to run or depend on the model, so only their presence is
        // checked.
        QVERIFY(result.contains("cost") && result.contains("duration") && result.contains("id"));

        // The per-call options did not change the stored settings.
        QVERIFY(!readFile(data.paths().localStorageFile()).contains("127.0.0.1"));

        // The key never shows in any output or file but the encrypted vault.
        for (const QByteArray &text :
             {set.out, set.err, list.out, list.err, refined.out, refined.err, json.out, json.err,
              readFile(data.paths().logFile()), readFile(data.paths().localStorageFile())})
            QVERIFY(!text.contains("MARKER"));
        // The vault does hold the key at this point, so the word's absence shows that it is not
        // stored as plain text.
        QVERIFY(!readFile(data.paths().vaultFile()).contains("MARKER"));

        // Done last, because clearing the key would make the refine runs above fail.
        QCOMPARE(runQuilltide({"keys", "clear", "openrouter"}).exitCode, 0);
        QVERIFY(runQuilltide({"keys", "list"}).out.contains("openrouter\tnot set\n"));
    }

    // What the keep-checks found: in --json, on standard error, and as exit code 3 for --strict.
    void refineReportsWhatTheResultKept() {
        // The draft has two placeholders. The first two replies lose {{tone}} and keep
        // {{audience}}, the third keeps both, and the runs differ in whether --strict and --json
        // are given.
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey + "\n").exitCode, 0);
        const QString draft = QStringLiteral("Write a {{tone}} mail to {{audience}}");

        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nWrite a mail to {{audience}}."));
        const Run strict =
            runQuilltide(QStringList{"refine", draft, "--json", "--strict"} + base(server));
        // Exit code 3 marks a lost placeholder, not a failed run: standard output still carries
        // the complete JSON result.
        QCOMPARE(strict.exitCode, 3);
        const auto result = nlohmann::json::parse(strict.out.toStdString());
        QVERIFY(result["prompt"] == "Write a mail to {{audience}}.");
        QVERIFY(result["kept"]["placeholder"] == 1);
        // Compared as dumped text, so that an additional entry or field would fail the test as
        // well.
        QCOMPARE(result["dropped"].dump(),
                 std::string(R"([{"kind":"placeholder","text":"{{tone}}"}])"));

        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nWrite a mail to {{audience}}."));
        const Run lenient = runQuilltide(QStringList{"refine", draft} + base(server));
        // The same loss without --strict is a success. The notice goes to standard error, so a
        // script that reads standard output gets nothing but the prompt.
        QCOMPARE(lenient.exitCode, 0);
        QCOMPARE(lenient.out, QByteArray("Write a mail to {{audience}}.\n"));
        QVERIFY(lenient.err.contains("quilltide: 1 placeholder dropped: {{tone}}\n"));

        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nWrite a {{tone}} mail to "
                              "{{audience}}, briefly."));
        const Run kept =
            runQuilltide(QStringList{"refine", draft, "--strict", "--json"} + base(server));
        // The wording changed but both placeholders are still there, so --strict has nothing to
        // object to: 2 kept, none dropped.
        QCOMPARE(kept.exitCode, 0);
        const auto keptJson = nlohmann::json::parse(kept.out.toStdString());
        QVERIFY(keptJson["kept"]["placeholder"] == 2);
        QVERIFY(keptJson["dropped"].empty());
    }

    // The listing and a shown chat come straight from the database file.
    void historyListsAndShowsStoredChats() {
        // Stores two chats from the test process and lets the child print them as a table, as JSON
        // and one in full.
        TempDataDir data;
        // Built from local time, and the table prints local time too, so "09:30" is expected
        // whatever time zone the test runs in.
        const qint64 when = QDateTime(QDate(2025, 3, 5), QTime(9, 30)).toMSecsSinceEpoch();
        {
            // The block closes this process's database before the child opens the same file.
            FakeHostServices host(data.path());
            host.services().registerDatabase(
                std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
            HistoryDatabase database(&host.services());
            HistoryItem older;
            older.id = QStringLiteral("older");
            older.originalPrompt = QStringLiteral("rough");
            older.refinedPrompt = QStringLiteral("first");
            older.title = QStringLiteral("Older");
            older.model = QStringLiteral("m1");
            older.timestamp = when;
            // Adds versions 2 and 3 on top of the refined prompt, which counts as version 1. For n
            // = 2 that is id r2, "version 2 text", model m2 and a rerun; for n = 3 the change type
            // is input.
            for (int n = 2; n <= 3; ++n) {
                Revision revision;
                revision.id = QStringLiteral("r%1").arg(n);
                revision.content = QStringLiteral("version %1 text").arg(n);
                revision.timestamp = older.timestamp + n;
                revision.model = QStringLiteral("m%1").arg(n);
                revision.changeType = n == 3 ? ChangeType::input : ChangeType::rerun;
                older.revisions.append(revision);
            }
            // A copy of the older chat with no title and no revisions, dated 60000 ms later. It
            // therefore lists at 09:31 with a version count of 1.
            HistoryItem newer = older;
            newer.id = QStringLiteral("newer");
            newer.title.reset();
            newer.revisions.clear();
            newer.timestamp += 60000;
            // Saved oldest first, while the listing is expected to show the newest first.
            await(database.saveHistoryItem(older));
            await(database.saveHistoryItem(newer));
        }

        const Run list = runQuilltide({"history"});
        QCOMPARE(list.exitCode, 0);
        // The columns are id, time, title and number of versions. A missing title leaves its
        // column empty, so the count is still the fourth field for a script that splits at tabs.
        QCOMPARE(list.out, QByteArray("newer\t2025-03-05 09:31\t\t1\n"
                                      "older\t2025-03-05 09:30\tOlder\t3\n"));
        const Run json = runQuilltide({"history", "--json"});
        QCOMPARE(json.exitCode, 0);
        const auto chats = nlohmann::json::parse(json.out.toStdString());
        QCOMPARE(chats.size(), size_t(2));
        // JSON gives the time as the stored milliseconds, not cut to the minute as in the table.
        QVERIFY(chats[1]["id"] == "older" && chats[1]["title"] == "Older" &&
                chats[1]["versions"] == 3 && chats[1]["timestamp"] == when);
        // Compact, keys in this order, one line.
        QCOMPARE(json.out, QStringLiteral(R"([{"id":"newer","timestamp":%1,"title":"",)"
                                          R"("versions":1},{"id":"older","timestamp":%2,)"
                                          R"("title":"Older","versions":3}])"
                                          "\n")
                               .arg(when + 60000)
                               .arg(when)
                               .toUtf8());

        const Run show = runQuilltide({"history", "show", "older"});
        QCOMPARE(show.exitCode, 0);
        // Version 1 is the refined prompt and has no change type. Versions 2 and 3 name theirs
        // after the model.
        QCOMPARE(show.out, QByteArray("Older\n\nInput:\nrough\n\nv1 · m1\nfirst\n"
                                      "\nv2 · m2 · rerun\nversion 2 text\n"
                                      "\nv3 · m3 · input\nversion 3 text\n"));
        const Run missing = runQuilltide({"history", "show", "gone"});
        // An unknown id gives 2, the exit code of wrong arguments, and not the 1 used for failures
        // while running.
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.err.contains("no chat with id gone"));
    }

    // Rows another program wrote list as valid JSON: quotes and line breaks escaped, bytes that
    // are not UTF-8 as U+FFFD; a "%1" in a title stays as it is. The run loads none of the
    // window's libraries.
    void historyListsRowsOthersWroteWithoutTheWindowsLibraries() {
        TempDataDir data;
        QCOMPARE(runQuilltide({"history"}).exitCode, 0); // creates the database
        {
            // Plain SQL bypasses the program's own saving, so the titles can hold what it might
            // not write itself. The second title is the bytes O, FF and k, and FF cannot occur in
            // valid UTF-8; the cast keeps the bytes as they are.
            SqliteDatabaseService database(data.paths().databaseFile());
            await(
                database.execute(QStringLiteral("INSERT INTO history (id, title, timestamp) VALUES "
                                                "('q', 'say \"hi\" %1' || char(10) || 'now', 2), "
                                                "('bad', CAST(X'4fff6b' AS TEXT), 1)"),
                                 {}));
        }
        // Makes the dynamic loader report on standard error which libraries it opens. It is unset
        // right after the run, so later runs have their usual standard error.
        qputenv("LD_DEBUG", "files");
        const Run json = runQuilltide({"history", "--json"});
        qunsetenv("LD_DEBUG");
        QCOMPARE(json.exitCode, 0);
        // The quotes and the line break come out escaped and the FF byte as EF BF BD, which is
        // U+FFFD in UTF-8. The row with timestamp 2 stands before the one with 1.
        QCOMPARE(json.out, QByteArray("[{\"id\":\"q\",\"timestamp\":2,\"title\":\"say "
                                      "\\\"hi\\\" %1\\nnow\",\"versions\":1},{\"id\":\"bad\","
                                      "\"timestamp\":1,\"title\":\"O\xef\xbf\xbd"
                                      "k\",\"versions\":1}]\n"));
        // Shows that the loader's report was captured at all; without it the absences checked next
        // would prove nothing.
        QVERIFY(json.err.contains("libQt6Core"));
        for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libxcb"})
            QVERIFY2(!json.err.contains(library), library);
        // Timestamps 1 and 2 lie in the first minute of the epoch, so both rows print this same
        // text. Formatting it here in local time keeps the test independent of the time zone.
        const QByteArray epoch =
            QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8();
        // The table prints the title's line break as it is, so the first chat takes up two lines;
        // only the JSON form escapes it.
        QCOMPARE(runQuilltide({"history"}).out, "q\t" + epoch + "\tsay \"hi\" %1\nnow\t1\nbad\t" +
                                                    epoch + "\tO\xef\xbf\xbdk\t1\n");
    }

    // A refused call leaves no trace in the data: no chat, no analytics row and nothing on
    // standard output.
    void providerFailureStoresNothing() {
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        ScriptedResponse unauthorized =
            ScriptedResponse::split(R"({"error":{"message":"No auth credentials found"}})", {});
        // The error text begins with this status, while the body is the provider's JSON error
        // message.
        unauthorized.status = 401;
        unauthorized.reason = "Unauthorized";
        server.enqueue(unauthorized);
        const Run run = runQuilltide(QStringList{"refine", "text"} + base(server));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("API error: 401 - "), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        // With no chats the JSON listing is still a valid, empty array.
        QCOMPARE(runQuilltide({"history", "--json"}).out, QByteArray("[]\n"));
        QVERIFY(analytics(data).isEmpty());
    }

    // When the chat cannot be stored the run fails and prints no id; history says why.
    void persistenceFailures_data() {
        // The damage column picks the branch in the test. historyFails is true for the two rows
        // where the path no longer holds a database; the other rows do not check the history
        // command.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("historyFails");
        QTest::newRow("locked longer than the wait") << "lock" << false;
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("a directory") << "directory" << true;
        QTest::newRow("read-only file") << "read-only file" << false;
        QTest::newRow("read-only data folder") << "read-only folder" << false;
    }
    // The key and the database are made while all is still well, so that the damage done
    // afterwards is what stops the chat from being saved. Two refine runs follow, one as text and
    // one as JSON, because they treat an unsaved answer differently.
    void persistenceFailures() {
        QFETCH(QString, damage);
        QFETCH(bool, historyFails);
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        const QString database = data.paths().databaseFile();
        QCOMPARE(runQuilltide({"history"}).exitCode, 0); // creates the database

        sqlite3 *holder = nullptr;
        // A second connection in this process takes the exclusive lock and keeps it until both
        // refine runs are over, so the child's wait runs out each time.
        if (damage.startsWith(QLatin1String("lock"))) {
            QCOMPARE(sqlite3_open(QFile::encodeName(database).constData(), &holder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (damage == QLatin1String("garbage")) {
            // Overwrites the whole file, header included, so SQLite no longer recognises it as a
            // database.
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        } else if (damage == QLatin1String("directory")) {
            // The file has to go first, because a directory cannot be made under a name in use.
            QVERIFY(QFile::remove(database));
            QVERIFY(QDir().mkdir(database));
        } else if (damage == QLatin1String("read-only file")) {
            QVERIFY(QFile::setPermissions(database, QFile::ReadOwner));
        } else {
            // The database file itself stays writable, but SQLite also has to create its journal
            // in the folder, and that is now refused.
            QVERIFY(QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::ExeOwner));
        }

        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nKept on screen."));
        const Run text =
            runQuilltide(QStringList{"refine", "x"} + base(server), {}, Rights::asUser);
        // The provider's answer is printed although the run fails, so text the user has already
        // paid for is not lost.
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(text.err.contains("could not save the chat: "), text.err.constData());
        QVERIFY(text.out.contains("Kept on screen."));

        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nKept on screen."));
        const Run json =
            runQuilltide(QStringList{"refine", "--json", "x"} + base(server), {}, Rights::asUser);
        QCOMPARE(json.exitCode, 1);
        // The JSON form prints nothing, since its id would name a chat that does not exist.
        QCOMPARE(json.out, QByteArray());

        if (historyFails) {
            const Run history = runQuilltide({"history"}, {}, Rights::asUser);
            QCOMPARE(history.exitCode, 1);
            QVERIFY2(history.err.contains("could not read the history: "), history.err.constData());
        }
        // Set only in the lock row; in the others there is no connection to close.
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        // Makes the folder writable again, or its files could not be deleted afterwards.
        QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Concurrent runs wait for each other's writes instead of failing.
    void aShortLockIsWaitedFor() {
        // The counterpart to the lock row of persistenceFailures: here the lock goes away while
        // the child is still waiting.
        TempDataDir data;
        LoopbackHttpServer server;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        QCOMPARE(runQuilltide({"history"}).exitCode, 0);
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(data.paths().databaseFile()).constData(), &holder),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Fires from this process's event loop, which also serves the loopback server while the
        // child runs. After 1.5 seconds the commit frees the database and the child can save.
        QTimer::singleShot(1500,
                           [holder] { sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr); });
        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nStored."));
        const Run run = runQuilltide(QStringList{"refine", "x"} + base(server));
        sqlite3_close(holder);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(runQuilltide({"history", "--json"}).exitCode, 0);
        // One line means one chat: the wait ended in a single save.
        QVERIFY(runQuilltide({"history"}).out.count('\n') == 1);
    }

    // A vault that cannot be opened is never destroyed: a read leaves it as it is, a write
    // sets it aside (reported) and starts a new one; a vault no pass phrase can be at fault
    // for is refused.
    void unreadableVaults_data() {
        // replacedByWrite separates vaults that a write may set aside from those it must leave in
        // place; message is what a read reports.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("replacedByWrite");
        QTest::addColumn<QByteArray>("message");
        // Six rows share this message, because a lost salt, a wrong pass phrase and damaged bytes
        // are all reported the same way.
        const QByteArray doesNotOpen =
            "the key vault does not open with this pass phrase; nothing was changed";
        QTest::newRow("salt missing") << "salt missing" << true << doesNotOpen;
        QTest::newRow("salt replaced") << "salt replaced" << true << doesNotOpen;
        QTest::newRow("wrong pass phrase") << "pass phrase" << true << doesNotOpen;
        QTest::newRow("truncated") << "truncated" << true << doesNotOpen;
        QTest::newRow("empty") << "empty" << true << doesNotOpen;
        QTest::newRow("flipped byte") << "flipped" << true << doesNotOpen;
        QTest::newRow("newer version")
            << "newer" << false << QByteArray("written by a newer version of Quilltide");
        QTest::newRow("permission denied")
            << "unreadable" << false << QByteArray("could not read the key vault: ");
        QTest::newRow("a directory")
            << "directory" << false << QByteArray("could not read the key vault: ");
    }
    // Damages a vault holding one key, then checks reading for every row and writing for the rows
    // that allow it. The variable vault is changed along with the file, so it holds the bytes the
    // file is expected to keep.
    void unreadableVaults() {
        QFETCH(QString, damage);
        QFETCH(bool, replacedByWrite);
        QFETCH(QByteArray, message);
        TempDataDir data;
        const QString vaultPath = data.paths().vaultFile();
        const QString saltPath = data.paths().saltFile();
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        // Kept so that the salt rows can put it back at the end.
        const QByteArray salt = readFile(saltPath);
        QByteArray vault = readFile(vaultPath);
        // Reports a short write as a failure too, so a half-written file is not taken for the
        // intended damage.
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(bytes) == bytes.size();
        };

        if (damage == QLatin1String("salt missing")) {
            QVERIFY(QFile::remove(saltPath));
        } else if (damage == QLatin1String("salt replaced")) {
            QVERIFY(write(saltPath, QByteArray(32, 'a') + "\n"));
        } else if (damage == QLatin1String("pass phrase")) {
            // The files stay intact and only the phrase is wrong. The variable remains set for the
            // write further down, so the new vault is made and read with this phrase; both ways
            // out of the test unset it.
            qputenv("QUILLTIDE_VAULT_PASSPHRASE", "not-the-pass-phrase");
        } else if (damage == QLatin1String("truncated")) {
            vault.chop(5);
            QVERIFY(write(vaultPath, vault));
        } else if (damage == QLatin1String("empty")) {
            vault.clear();
            QVERIFY(write(vaultPath, vault));
        } else if (damage == QLatin1String("flipped")) {
            // Flips a single bit, leaving the length as it was: the smallest change the vault has
            // to notice.
            vault[60] = char(vault.at(60) ^ 0x01);
            QVERIFY(write(vaultPath, vault));
        } else if (damage == QLatin1String("newer")) {
            // A 9 at this offset is what makes the command report a newer version.
            vault[8] = char(9);
            QVERIFY(write(vaultPath, vault));
        } else if (damage == QLatin1String("unreadable")) {
            // Without any permission bits even the owner cannot read the file, provided the run is
            // made asUser.
            QVERIFY(QFile::setPermissions(vaultPath, QFileDevice::Permissions()));
        } else {
            QVERIFY(QFile::rename(vaultPath, vaultPath + ".file"));
            QVERIFY(QDir().mkdir(vaultPath));
        }
        // Lists the copies that were set aside. Reads must leave this empty, and one write must
        // add exactly one.
        const auto copies = [&data] {
            return QDir(data.path()).entryList({"vault.hold.corrupt-*"}, QDir::Files);
        };

        // Reading changes nothing, however often it is tried.
        for (int run = 0; run < 2; ++run) {
            const Run list = runQuilltide({"keys", "list"}, {}, Rights::asUser);
            QCOMPARE(list.exitCode, 1);
            QVERIFY2(list.err.contains(message), list.err.constData());
            // A single line break means the reason is the only thing printed.
            QCOMPARE(list.err.count('\n'), 1);
            QVERIFY(copies().isEmpty());
        }
        if (!replacedByWrite) {
            // Lets this process read the file again for the comparison, as it may not be running
            // as root.
            QFile::setPermissions(vaultPath, QFile::ReadOwner | QFile::WriteOwner);
            if (damage != QLatin1String("directory"))
                QCOMPARE(readFile(vaultPath), vault);
            // Rows that are refused end here, so the variable is unset on this path as well.
            qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
            return;
        }
        QCOMPARE(readFile(vaultPath), vault);

        // A write starts a new vault, and the old bytes stay beside it.
        const Run set = runQuilltide({"keys", "set", "openai"}, "sk-new", Rights::asUser);
        QCOMPARE(set.exitCode, 0);
        // The key is stored and the run succeeds, but the user is told where the old vault went;
        // the full path is checked below.
        QVERIFY2(set.err.contains("it was set aside as "), set.err.constData());
        QCOMPARE(copies().size(), 1);
        const QString kept = data.path() + QLatin1Char('/') + copies().first();
        QCOMPARE(readFile(kept), vault);
        // The mask 0x0077 covers the group's and others' bits. Nothing may remain under it, since
        // the copy still holds keys.
        QCOMPARE(QFile::permissions(kept) & QFileDevice::Permissions(0x0077),
                 QFileDevice::Permissions());
        QVERIFY(set.err.contains(kept.toUtf8()));
        // The new vault opens without complaint and knows only openai. The openrouter key stays in
        // the copy and is not carried over.
        const Run list = runQuilltide({"keys", "list"});
        QCOMPARE(list.err, QByteArray());
        QVERIFY(list.out.contains("openai\tset\n"));
        QVERIFY(list.out.contains("openrouter\tnot set\n"));
        qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");

        // In these rows the vault's own bytes were never damaged, so it opens again once its salt
        // is back.
        if (damage.startsWith(QLatin1String("salt"))) {
            // The old salt with the kept vault brings the keys back.
            QVERIFY(write(saltPath, salt));
            // QFile::rename does not replace an existing file, so the new vault is removed first.
            QVERIFY(QFile::remove(vaultPath));
            QVERIFY(QFile::rename(kept, vaultPath));
            QVERIFY(runQuilltide({"keys", "list"}).out.contains("openrouter\tset\n"));
        }
    }

    // Scripts and the window may open the vault with different pass phrases: whatever the
    // order, the first vault's bytes survive and open with their own pass phrase.
    void alternatingPassPhraseSources_data() {
        // Each row is a list of steps run in order on the same folder.
        QTest::addColumn<QStringList>("runs");
        // "env"/"built-in": the pass phrase source; "list"/"set": the command.
        QTest::newRow("reads only")
            << QStringList{"env list", "built-in list", "env list", "built-in list", "env list"};
        QTest::newRow("reads and writes")
            << QStringList{"env list", "env set",      "built-in list", "built-in set",
                           "env set",  "built-in set", "env set",       "built-in set"};
        QTest::newRow("writes only") << QStringList{"env set",      "built-in set", "env set",
                                                    "built-in set", "env set",      "built-in set"};
    }
    // Creates a vault with the built-in phrase, switches phrases back and forth, and then looks
    // for the first vault's exact bytes and opens them.
    void alternatingPassPhraseSources() {
        QFETCH(QStringList, runs);
        TempDataDir data;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        const QByteArray original = readFile(data.paths().vaultFile());
        // A step such as "env set" is read from both ends: its start chooses the phrase and its
        // end the command.
        for (const QString &step : std::as_const(runs)) {
            if (step.startsWith(QLatin1String("env")))
                qputenv("QUILLTIDE_VAULT_PASSPHRASE", "script-pass-phrase");
            else
                qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
            const bool set = step.endsWith(QLatin1String("set"));
            const Run run =
                runQuilltide(set ? QStringList{"keys", "set", "groq"} : QStringList{"keys", "list"},
                             set ? QByteArray("gsk-x") : QByteArray());
            // A list may end with 1, because the vault may belong to the other phrase at that
            // moment. A set has to succeed, as it puts such a vault aside and starts a new one.
            QVERIFY2(run.exitCode == 0 || (!set && run.exitCode == 1), run.err.constData());
        }
        qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
        // The original bytes are somewhere in the folder, and open with the built-in phrase.
        QDir folder(data.path());
        QString found;
        // The pattern matches the current vault as well as the copies set aside, so the original
        // is found whether or not a write has moved it.
        for (const QString &name : folder.entryList({"vault.hold*"}, QDir::Files))
            if (readFile(folder.filePath(name)) == original)
                found = folder.filePath(name);
        QVERIFY2(!found.isEmpty(), qPrintable(folder.entryList().join(' ')));
        // After reads alone the original is still in place and nothing is moved. Otherwise the
        // current vault makes way for it.
        if (found != data.paths().vaultFile()) {
            QVERIFY(QFile::remove(data.paths().vaultFile()));
            QVERIFY(QFile::rename(found, data.paths().vaultFile()));
        }
        QVERIFY(runQuilltide({"keys", "list"}).out.contains("openrouter\tset\n"));
    }

    // --base-url reaches every provider's calls; none sends the key to its public endpoint.
    void baseUrlForEveryProvider_data() {
        // basePath is appended to the loopback address for --base-url, and target is the path the
        // request must then have. For groq, "/openai/v1" leads to "/openai/v1/chat/completions".
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("openai") << "openai"
                                << "/v1" << QByteArray("/v1/chat/completions");
        QTest::newRow("anthropic") << "anthropic"
                                   << "/v1" << QByteArray("/v1/messages");
        QTest::newRow("groq") << "groq"
                              << "/openai/v1" << QByteArray("/openai/v1/chat/completions");
        QTest::newRow("openrouter") << "openrouter"
                                    << "/api/v1" << QByteArray("/api/v1/chat/completions");
        QTest::newRow("vercel") << "vercel"
                                << "/v1" << QByteArray("/v1/chat/completions");
        // Ollama is given the bare address, and the /v1 in the target is added by the program.
        QTest::newRow("ollama") << "ollama"
                                << "" << QByteArray("/v1/chat/completions");
    }
    void baseUrlForEveryProvider() {
        QFETCH(QString, provider);
        QFETCH(QString, basePath);
        QFETCH(QByteArray, target);
        TempDataDir data;
        LoopbackHttpServer server;
        // Ollama takes no key; usageErrors expects "keys set ollama" to be refused.
        if (provider != QLatin1String("ollama"))
            QCOMPARE(runQuilltide({"keys", "set", provider}, kKey).exitCode, 0);
        const QString text = QStringLiteral("---TITLE---\nT\n---PROMPT---\nLocal answer.");
        // Anthropic streams in its own format: named events with the text in content_block_delta,
        // and message_stop at the end in place of [DONE].
        if (provider == QLatin1String("anthropic")) {
            ScriptedResponse response;
            response.headers = {{"Content-Type", "text/event-stream"}};
            const nlohmann::json delta = {
                {"type", "content_block_delta"},
                {"delta", {{"type", "text_delta"}, {"text", text.toStdString()}}}};
            response.chunks.append({"event: content_block_delta\ndata: " +
                                        QByteArray::fromStdString(delta.dump()) + "\n\n",
                                    0});
            response.chunks.append(
                {"event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n", 0});
            server.enqueue(response);
        } else if (provider == QLatin1String("ollama")) {
            // Ollama is answered with one complete JSON body, with the text under "message" where
            // a stream has "delta".
            ScriptedResponse response;
            response.headers = {{"Content-Type", "application/json"}};
            const nlohmann::json body = {
                {"choices", {{{"message", {{"content", text.toStdString()}}}}}}};
            response.chunks.append({QByteArray::fromStdString(body.dump()), 0});
            server.enqueue(response);
        } else {
            server.enqueue(answer(text));
        }
        QString base = server.url(basePath).toString();
        // Leaves just scheme, host and port, so the address joins with /v1 without a double slash.
        if (basePath.isEmpty() && base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const Run run =
            runQuilltide({"refine", "make it local", "--provider", provider, "--base-url", base});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out, QByteArray("Local answer.\n"));
        // The server saw the call exactly once, so the option really replaced the provider's usual
        // address.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, target);
        if (provider != QLatin1String("ollama"))
            QVERIFY(server.requests().first().body.contains("make it local"));
    }

    // A vault another process holds locked is waited for ten seconds, not forever.
    void aVaultHeldLockedElsewhereEndsTheWait() {
        TempDataDir data;
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        // The lock is taken on a separate file beside the vault, the one the executable itself
        // waits for.
        const QString lockPath = data.paths().vaultFile() + QStringLiteral(".lock");
        // O_CLOEXEC keeps the descriptor out of the child. A flock belongs to the open file, so an
        // inherited copy would keep it locked even after this process closed its own.
        const int holder =
            ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        QElapsedTimer waited;
        waited.start();
        const Run set = runQuilltide({"keys", "set", "groq"}, "gsk-x");
        ::close(holder);
        QCOMPARE(set.exitCode, 1);
        QVERIFY2(set.err.contains("the key vault is busy in another Quilltide"),
                 set.err.constData());
        // The lower bound shows that the full ten seconds were waited. The upper one leaves room
        // for a slow machine, yet proves that the wait ends.
        QVERIFY(waited.elapsed() >= 10000 && waited.elapsed() < 40000);
        // The lock is free again by now, so the listing works and shows that the failed set stored
        // nothing.
        QVERIFY(runQuilltide({"keys", "list"}).out.contains("groq\tnot set\n"));
    }

    // Three processes setting keys at once each keep their own.
    void concurrentKeySetsKeepEveryKey() {
        TempDataDir data;
        QCOMPARE(runQuilltide({"keys", "list"}).exitCode, 0); // the salt exists
        // All three are started before any is waited for, so that their reads and writes of the
        // vault can overlap. If one overwrote the vault from an old reading, a key would be
        // missing below.
        QList<QProcess *> runs;
        for (const char *provider : {"openai", "groq", "anthropic"}) {
            auto *process = new QProcess(this);
            process->start(QStringLiteral(QUILLTIDE_EXECUTABLE), {"keys", "set", provider});
            process->write(QByteArray("key-for-") + provider);
            // Closing standard input marks the end of the key; no line break is sent, so the child
            // could otherwise go on waiting for more.
            process->closeWriteChannel();
            runs.append(process);
        }
        for (QProcess *process : runs) {
            QVERIFY(process->waitForFinished(60000));
            QCOMPARE(process->exitCode(), 0);
            // Freed here once finished; the parent given above takes care of the rest if a check
            // fails before this.
            delete process;
        }
        const Run list = runQuilltide({"keys", "list"});
        for (const char *provider : {"openai", "groq", "anthropic"})
            QVERIFY2(list.out.contains(QByteArray(provider) + "\tset\n"), list.out.constData());
    }

    // Commands change no setting, so they leave the settings document as they found it.
    void commandsLeaveTheSettingsDocumentAlone_data() {
        // corruptCopies is the number of backup copies expected after all the commands have run.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("corruptCopies");
        // The file holds the store's document as the text of one member.
        const auto file = [](const std::string &inner) {
            return QByteArray::fromStdString(nlohmann::json{{"quilltide-storage", inner}}.dump());
        };
        // A document from a later version can be read, just not understood, so it does not count
        // as damaged and no copy is made.
        QTest::newRow("newer version")
            << file(R"({"version":999,"state":{"settings":{"future":true}}})") << 0;
        QTest::newRow("garbage") << QByteArray(3 * 1024 * 1024, '\x01') << 1;
        // 5e555 is well-formed JSON but far above the largest double, about 1.8e308.
        QTest::newRow("number out of range")
            << file(R"({"state":{"settings":{"x":5e555}},"version":12})") << 1;
        // The brackets are never closed. A parser that calls itself once per level would run out
        // of stack here instead of reporting an error.
        QTest::newRow("nested a million deep") << file(std::string(1000000, '[')) << 1;
    }
    void commandsLeaveTheSettingsDocumentAlone() {
        QFETCH(QByteArray, document);
        QFETCH(int, corruptCopies);
        TempDataDir data;
        const QString path = data.paths().localStorageFile();
        {
            // The block closes the file, which writes out its contents before the first command
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(document);
        }
        // Four runs over the same document, history among them twice, must still leave at most one
        // copy, so finding the damage again does not add another.
        for (const QStringList &command : {QStringList{"templates"}, QStringList{"history"},
                                           QStringList{"history"}, QStringList{"keys", "list"}}) {
            const Run run = runQuilltide(command);
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        // Holds for the damaged documents too: they are copied, not moved or repaired.
        QCOMPARE(readFile(path), document);
        QCOMPARE(QDir(data.path()).entryList({"local-storage.json.corrupt-*"}).size(),
                 corruptCopies);
    }

    // The data folder and everything in it are the owner's alone, new or tightened.
    void dataFolderIsPrivate() {
        TempDataDir data;
        LoopbackHttpServer server;
        // Starts with a folder that group and others may read and enter. In Qt's notation the hex
        // digits stand for owner, current user, group and others.
        QVERIFY(QFile::setPermissions(data.path(), QFileDevice::Permissions(0x7755)));
        {
            // A settings file from before the first run, readable by everyone, covers the case of
            // tightening; the files the runs create cover the new ones.
            QFile old(data.paths().localStorageFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("{}");
            old.setPermissions(QFileDevice::Permissions(0x6644));
        }
        QCOMPARE(runQuilltide({"keys", "set", "openrouter"}, kKey).exitCode, 0);
        server.enqueue(answer("---TITLE---\nT\n---PROMPT---\nP"));
        QCOMPARE(runQuilltide(QStringList{"refine", "x"} + base(server)).exitCode, 0);

        const QFileDevice::Permissions others(0x0077);
        QCOMPARE(QFileInfo(data.path()).permissions() & others, QFileDevice::Permissions());
        // Hidden files are asked for as well, as a listing leaves them out by default.
        const QFileInfoList files = QDir(data.path()).entryInfoList(QDir::Files | QDir::Hidden);
        // Makes sure the loop has files to check and does not pass on an almost empty folder.
        QVERIFY(files.size() >= 5);
        for (const QFileInfo &file : files)
            QVERIFY2((file.permissions() & others) == QFileDevice::Permissions(),
                     qPrintable(file.fileName()));
    }

    // A provider chosen for one run gets a model it knows: the stored one when it fits that
    // provider, else the provider's first model; --model always wins.
    void providerWithoutModel_data() {
        // settings is the stored settings object, or empty for no file at all; extra is added to
        // the command line. Each run uses --provider ollama, so expected is always a model for
        // that provider.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh settings") << QByteArray() << QStringList() << "llama3.2";
        // The stored model belongs to anthropic, so it is dropped for ollama's first model.
        QTest::newRow("another provider's model")
            << QByteArray(R"({"provider":"anthropic","model":"claude-sonnet-4-5"})")
            << QStringList() << "llama3.2";
        // The stored provider is groq, yet the model is listed among ollama's custom models, and
        // so it is kept.
        QTest::newRow("custom model of the chosen provider")
            << QByteArray(
                   R"({"provider":"groq","model":"qwen3:8b","customModels":{"ollama":["qwen3:8b"]}})")
            << QStringList() << "qwen3:8b";
        // This model is in no custom list, but it was stored together with ollama itself, which is
        // enough to keep it.
        QTest::newRow("typed model of the same provider")
            << QByteArray(R"({"provider":"ollama","model":"mistral"})") << QStringList()
            << "mistral";
        QTest::newRow("--model given") << QByteArray() << QStringList{"--model", "phi4"} << "phi4";
    }
    void providerWithoutModel() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, extra);
        QFETCH(QString, expected);
        TempDataDir data;
        LoopbackHttpServer server;
        if (!settings.isEmpty()) {
            // The settings go in as JSON inside a JSON string: the file has one member whose text
            // is the store's whole document.
            const std::string inner =
                R"({"state":{"settings":)" + settings.toStdString() + R"(},"version":12})";
            QFile file(data.paths().localStorageFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                QByteArray::fromStdString(nlohmann::json{{"quilltide-storage", inner}}.dump()));
        }
        const nlohmann::json body = {
            {"choices",
             {{{"message",
                {{"role", "assistant"}, {"content", "---TITLE---\nT\n---PROMPT---\nP"}}}}}},
            {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 4}, {"total_tokens", 7}}}};
        ScriptedResponse response =
            ScriptedResponse::split(QByteArray::fromStdString(body.dump()), {});
        response.headers = {{"Content-Type", "application/json"}};
        server.enqueue(response);

        // The row's own options come last, so --model phi4 is simply added to the same command.
        const Run run = runQuilltide(QStringList{"refine", "x", "--json", "--provider", "ollama",
                                                 "--base-url", server.url("").toString()} +
                                     extra);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(server.requests().size(), 1);
        const auto sent = nlohmann::json::parse(server.requests().first().body.toStdString());
        // The model has to be the same in the request, the JSON result, the stored chat and the
        // analytics row; each is checked in turn.
        QCOMPARE(QString::fromStdString(sent["model"]), expected);
        const auto result = nlohmann::json::parse(run.out.toStdString());
        QCOMPARE(QString::fromStdString(result["model"]), expected);

        // The id from the JSON output is enough to find the chat again in a new process.
        const Run shown = runQuilltide({"history", "show", QString::fromStdString(result["id"])});
        QVERIFY2(shown.out.contains(("\nv1 · " + expected + "\n").toUtf8()), shown.out.constData());
        const QList<AnalyticsEntry> rows = analytics(data);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().model, expected);
        QCOMPARE(rows.first().provider, ProviderId::ollama);
    }

    // Each row must be refused for its arguments or its input alone: no server is started and no
    // key is stored.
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
        // The "-" stands for standard input, which is empty here because the run is given none.
        QTest::newRow("empty input")
            << QStringList{"refine", "-"} << QByteArray("nothing to refine");
        // The value is present but empty, unlike in the next row, where it is missing altogether;
        // the two get different messages.
        QTest::newRow("empty base URL") << QStringList{"refine", "x", "--base-url", ""}
                                        << QByteArray("--base-url cannot be empty");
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
        // Exactly one line is printed, so the message stands alone without a help text after it.
        QCOMPARE(run.err.count('\n'), 1);
    }

    void templatesList() {
        TempDataDir data;
        const Run run = runQuilltide({"templates"});
        QCOMPARE(run.exitCode, 0);
        // One line for each template in a fresh folder, so adding or removing a built-in template
        // changes this number.
        QCOMPARE(run.out.count('\n'), 19);
        QVERIFY(run.out.startsWith("costar-framework\tCOSTAR Framework\ttext\n"));
    }
};

// Creates a QCoreApplication, which gives the timers, processes and loopback server an event loop
// without needing a display. The include after it is required because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

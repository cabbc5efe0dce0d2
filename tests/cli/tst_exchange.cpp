/*
 * Fills data folders with awkward histories, drives the export and import commands of the built
 * executable as child processes, and checks the files and databases they leave. The test process
 * opens a folder through Database, while the commands get it through an environment variable, so
 * one test can work with two folders. seedHistory supplies a known history to the export tests;
 * chat and revision also build the single items of the merge test. The file naming rules are
 * tested directly, without a process.
 */
#include "awaittask.h"
#include "commandrun.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/exchange/exportfilenames.h"
#include "refine/exchange/historyarchive.h"
#include "storage/historydatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

using Run = CommandResult;

// The real executable on the data folder `dataDir`.
Run runIn(const QString &dataDir, const QStringList &arguments, const QByteArray &input = {}) {
    // Starts from the whole system environment because one set on a process replaces the inherited
    // one. The insert below overrides the data folder even where the variable is already set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), dataDir);
    CommandOptions options;
    options.environment = environment;
    options.input = input;
    return runCommand(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments, options);
}

// The database of a data folder, opened as the window would.
struct Database {
    // Both members are built before this body runs, so HistoryDatabase exists before the database
    // service is registered and its constructor can't rely on that service.
    explicit Database(const QString &dataDir)
        : host(dataDir) {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(DataPaths(dataDir).databaseFile()));
    }
    // Has to stay above database, which is given a pointer to its services: members are built in
    // this order and destroyed in reverse.
    FakeHostServices host;
    HistoryDatabase database{&host.services()};
};

// Takes the prompts from the id, so a mix-up of two chats shows when items are compared. Fields
// not set here keep their defaults.
HistoryItem chat(const QString &id, const QString &title, qint64 timestamp) {
    HistoryItem item;
    item.id = id;
    item.title = title;
    item.originalPrompt = QStringLiteral("rough ") + id;
    // The line of three dashes looks like the fence that opens the front matter of a Markdown
    // export, yet here it is ordinary prompt text that has to come through unchanged.
    item.refinedPrompt = QStringLiteral("refined ") + id + QStringLiteral("\n---\nsecond line");
    item.model = QStringLiteral("openai/gpt-4o-mini");
    item.timestamp = timestamp;
    item.systemPromptId = QStringLiteral("general-enhancer");
    item.systemPromptName = QStringLiteral("General Enhancer");
    return item;
}

// The id has to be unique across chats, not just within one, since a tag is attached to a revision
// by this id without naming the chat.
Revision revision(const QString &id, qint64 timestamp) {
    Revision r;
    r.id = id;
    r.content = QStringLiteral("content of ") + id;
    r.timestamp = timestamp;
    r.model = QStringLiteral("claude-3-5-haiku");
    r.inputPrompt = QStringLiteral("input of ") + id;
    r.changeType = ChangeType::input;
    return r;
}

// Titles that break naive file names; two chats share one title.
const QStringList kOddTitles = {
    QStringLiteral("a/b\\c"),
    QStringLiteral("../../etc/passwd"),
    QStringLiteral(".hidden"),
    QStringLiteral("..."),
    QStringLiteral("Rain 🌧️ haiku ✨"),
    QString(300, QChar(0x00e9)),
    QStringLiteral("Same title"),
    QStringLiteral("Same title"),
    QStringLiteral("SAME TITLE"),
    QStringLiteral(""),
    QStringLiteral("line\nbreak\ttab"),
    QStringLiteral("CON: <x>|y?*\"z\""),
    QStringLiteral("   trailing dots.. "),
    QStringLiteral("%1 %2 '; DROP TABLE history; --"),
};

// A history with folders (one named like a path), tags and versions, written to `dataDir`.
QList<HistoryItem> seedHistory(const QString &dataDir) {
    // Closed on return, before the commands under test open the same folder.
    Database db(dataDir);
    const Folder work = await(db.database.createFolder(QStringLiteral("Work/Projects")));
    const Folder dots = await(db.database.createFolder(QStringLiteral("..")));
    const Tag tag = await(db.database.createTag(QStringLiteral("keep"), QStringLiteral("#112233")));
    QList<HistoryItem> chats;
    for (qsizetype n = 0; n < kOddTitles.size(); ++n) {
        // Padding to two digits gives chat-00 to chat-13. Times are one second apart, so the
        // revisions at +10 and +20 ms still come before the next chat.
        HistoryItem item = chat(QStringLiteral("chat-%1").arg(n, 2, 10, QLatin1Char('0')),
                                kOddTitles.at(n), 1700000000000 + n * 1000);
        // The remainders spread folders, revisions and tags over the titles. For chat-04, 4 % 3 is
        // 1, so it goes into ".."; 4 is even, so it has two revisions; and 4 % 4 is 0, so it is
        // tagged. That makes it the chat the Markdown test looks at closely.
        item.folderId = n % 3 == 0   ? std::optional<QString>(work.id)
                        : n % 3 == 1 ? std::optional<QString>(dots.id)
                                     : std::nullopt;
        if (n % 2 == 0)
            item.revisions = {revision(item.id + QStringLiteral("-r1"), item.timestamp + 10),
                              revision(item.id + QStringLiteral("-r2"), item.timestamp + 20)};
        // Saved before tagging, so the tags refer to a chat and a revision that are already
        // stored.
        await(db.database.saveHistoryItem(item));
        if (n % 4 == 0) {
            await(db.database.addTagToVersion(item.id, VersionType::main, tag.id));
            if (!item.revisions.isEmpty())
                await(db.database.addTagToVersion(item.revisions.first().id, VersionType::revision,
                                                  tag.id));
        }
        chats.append(item);
    }
    // Read back with the same call that the round trip test uses on the target folder, so both
    // lists have the order and form the database gives them.
    return await(db.database.getAllHistory());
}

// Lists files at any depth as full paths when the folder is a full path; folders themselves are
// left out.
QList<QString> filesUnder(const QString &folder) {
    QList<QString> files;
    // Hidden is needed for names that start with a dot, such as the export's own
    // .quilltide-export.json.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order, so sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that can't be opened reads as empty, the same as one without content.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void safeNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Short Title"
                               << "Short Title";
        QTest::newRow("separators") << "a/b\\c"
                                    << "a-b-c";
        // Each slash becomes a dash, giving "..-..-etc-passwd", and then the leading dots go. The
        // inner ".." may stay, as without separators it can't lead to a parent folder.
        QTest::newRow("traversal") << "../../etc/passwd"
                                   << "-..-etc-passwd";
        QTest::newRow("leading dot") << ".hidden"
                                     << "hidden";
        // Once the dots are stripped nothing is left, so the fixed name steps in, as it does for
        // an empty title.
        QTest::newRow("only dots") << "..."
                                   << "untitled";
        QTest::newRow("empty") << ""
                               << "untitled";
        // Line breaks and tabs count as white space: a run of them becomes one space, and the ends
        // are trimmed.
        QTest::newRow("white space") << "  line\nbreak\t tab  "
                                     << "line break tab";
        // Characters are replaced one for one, so "?*\"" turns into three dashes, not one.
        QTest::newRow("windows") << "CON: <x>|y?*\"z\""
                                 << "CON- -x--y---z-";
        QTest::newRow("trailing dots") << "end.. "
                                       << "end";
        QTest::newRow("emoji kept") << "Rain 🌧️"
                                    << "Rain 🌧️";
        // Other control characters become a dash, unlike the tab and line break above.
        QTest::newRow("control") << QString("a") + QChar(0x07) + "b"
                                 << "a-b";
    }
    void safeNames() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(ExportFileNames::safePart(title), expected);
    }

    void namesAreCappedAndUnique() {
        // 300 two-byte characters are cut at a character boundary.
        const QString longPart = ExportFileNames::safePart(QString(300, QChar(0x00e9)));
        // The default limit is 80 bytes of UTF-8, not characters: 40 of the 300 remain.
        QCOMPARE(longPart.toUtf8().size(), 80);
        // U+263A takes three bytes, so three of them fill 9 of the 10 bytes and a fourth would
        // need 12. The cut falls before it instead of splitting it.
        const QString emoji = ExportFileNames::safePart(QString(100, QChar(0x263a)) + "x", 10);
        QCOMPARE(emoji, QString(3, QChar(0x263a)));

        // Remembers the names it has handed out, so one object has to serve all names that must
        // differ from each other.
        ExportFileNames names;
        const QString first = names.chatFileName("Same", "0123456789-a");
        // The ids differ only after their first eight characters, the part a name shows, so the
        // title and id alone would give "same (01234567).md", equal to the first name but for
        // case.
        const QString second = names.chatFileName("same", "0123456789-b");
        const QString third = names.chatFileName("Same", "0123456789-b");
        QCOMPARE(first, QStringLiteral("Same (01234567).md"));
        QVERIFY(second != first && third != second && third != first);
        // Names that differ only in case would be one file on a file system that ignores case.
        QVERIFY(second.toCaseFolded() != first.toCaseFolded());
        // 255 bytes is the usual limit for one file name, and whatever is added to make a name
        // unique has to fit in it too.
        QVERIFY(second.toUtf8().size() < 255);
        // The id goes through the same cleaning as the title: "../../z" becomes "..-..-z" and then
        // loses its leading dots.
        QCOMPARE(names.chatFileName("x/y", "../../z"), QStringLiteral("x-y (-..-z).md"));
    }

    // Export to JSON, import into an empty data folder: the same history, folders and tags.
    void jsonRoundTrip() {
        TempDataDir source;
        const QList<HistoryItem> original = seedHistory(source.path());
        QTemporaryDir exportDir;
        const Run exported =
            runIn(source.path(), {"export", "--to", exportDir.path(), "--format", "json"});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        QVERIFY(exported.out.startsWith("Exported 14 chats to "));
        const QString file = exportDir.path() + "/quilltide-history.json";

        TempDataDir target;
        const Run imported = runIn(target.path(), {"import", file});
        QVERIFY2(imported.exitCode == 0, imported.err.constData());
        QCOMPARE(imported.out,
                 QByteArray("Imported: 14 added, 0 updated, 0 skipped, 0 conflicting (kept as "
                            "stored)\n"));
        // Opened only after both commands have ended, so the comparison reads what they left on
        // disk.
        Database sourceDb(source.path());
        Database targetDb(target.path());
        QCOMPARE(await(targetDb.database.getAllHistory()), original);
        // The default folder is each database's own.
        const auto projects = [](QList<Folder> folders) {
            // The list is taken by value, so removing the default folder changes only this copy.
            folders.removeIf([](const Folder &folder) { return folder.isDefault; });
            return folders;
        };
        QCOMPARE(projects(await(targetDb.database.getAllFolders())),
                 projects(await(sourceDb.database.getAllFolders())));
        QCOMPARE(await(targetDb.database.getAllTags()), await(sourceDb.database.getAllTags()));

        // Again: nothing new.
        const Run again = runIn(target.path(), {"import", file});
        // The ids and contents match what is stored, so all 14 chats count as skipped and not as
        // conflicts.
        QVERIFY(again.out.startsWith("Imported: 0 added, 0 updated, 14 skipped, 0 conflicting"));
    }

    // A stored chat with later versions is kept; a file copy with later versions updates it;
    // any other difference is a conflict. A file of a later format is refused.
    void importMergesWithoutOverwritingNewerChats() {
        TempDataDir data;
        // Stays open during the imports below, so the later reads have to see what another process
        // has written.
        Database db(data.path());
        HistoryItem newerHere = chat("newer-here", "A", 1000);
        HistoryItem newerThere = chat("newer-there", "B", 1000);
        HistoryItem edited = chat("edited", "C", 1000);
        HistoryItem same = chat("same", "D", 1000);
        newerHere.revisions = {revision("nh-r1", 2000)};
        for (const HistoryItem &item : {newerHere, newerThere, edited, same})
            await(db.database.saveHistoryItem(item));
        // Ties a metered call to the chat that the import will update. Deleting and inserting that
        // chat again would put this link at risk.
        await(db.database.saveAnalyticsEntry(AnalyticsEntry{"call", QString("newer-there"), 1, 2, 3,
                                                            "m", ProviderId::openai, 1, 2, 1, 0.5,
                                                            3, false, std::nullopt}));

        HistoryArchive archive;
        // The file copy lacks the stored revision and has another text, so taking it over would
        // lose the newer version.
        HistoryItem oldHere = newerHere;
        oldHere.revisions.clear();
        oldHere.refinedPrompt = QStringLiteral("older text");
        // Same chat with one revision more than the stored one: the single case in which the
        // import may change a stored chat.
        HistoryItem moreThere = newerThere;
        moreThere.revisions = {revision("nt-r1", 3000)};
        // Same time and no revisions on either side, only another text, so nothing tells which
        // copy is newer and the stored one stays.
        HistoryItem editedThere = edited;
        editedThere.refinedPrompt = QStringLiteral("edited elsewhere");
        archive.chats = {oldHere, moreThere, editedThere, same, chat("new", "E", 500)};
        QTemporaryDir folder;
        const QString file = folder.path() + "/history.json";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(archive.toJson());
        // Closing writes out the buffered bytes before the child process reads the file.
        out.close();

        const Run run = runIn(data.path(), {"import", file});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Added is "new", updated "newer-there", skipped "same"; "newer-here" and "edited" are the
        // two conflicts.
        QCOMPARE(run.out, QByteArray("Imported: 1 added, 1 updated, 1 skipped, 2 conflicting "
                                     "(kept as stored)\n"));
        QCOMPARE(await(db.database.getHistoryItem("newer-here")), std::optional(newerHere));
        QCOMPARE(await(db.database.getHistoryItem("edited")), std::optional(edited));
        QCOMPARE(await(db.database.getHistoryItem("newer-there")), std::optional(moreThere));
        // Updated row by row: its metered call still points at it.
        QCOMPARE(await(db.database.getAnalytics()).first().historyId,
                 std::optional<QString>("newer-there"));

        // Starts from the archive that was just accepted and changes nothing but the version, so
        // the refusal can only come from that number.
        auto document = nlohmann::json::parse(archive.toJson().toStdString());
        document["formatVersion"] = HistoryArchive::kFormatVersion + 1;
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray::fromStdString(document.dump()));
        out.close();
        const Run newer = runIn(data.path(), {"import", file});
        QCOMPARE(newer.exitCode, 1);
        QVERIFY2(newer.err.contains("made by a newer Quilltide"), newer.err.constData());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Valid JSON with a chats array, but nothing that marks it as an archive, so well-formed
        // JSON alone must not be enough.
        out.write("{\"chats\": []}");
        out.close();
        QVERIFY(runIn(data.path(), {"import", file}).err.contains("not a Quilltide history"));
        QCOMPARE(runIn(data.path(), {"import", folder.path() + "/none.json"}).exitCode, 1);
    }

    // One file per chat in project folders, safe unique names, the same bytes when exported
    // again; a renamed chat's old file goes.
    void markdownExportIsStableAndSafe() {
        TempDataDir data;
        const QList<HistoryItem> chats = seedHistory(data.path());
        QTemporaryDir exportDir;
        // No --format is given, so this also checks that Markdown is the default.
        const Run exported = runIn(data.path(), {"export", "--to", exportDir.path()});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        QList<QString> files = filesUnder(exportDir.path());
        // The export writes this file beside the chats; it has to go before files are counted
        // against chats.
        files.removeAll(exportDir.path() + "/.quilltide-export.json");
        QCOMPARE(files.size(), chats.size());
        QSet<QString> folded;
        for (const QString &path : std::as_const(files)) {
            const QString relative = QDir(exportDir.path()).relativeFilePath(path);
            // No folder or file name may start with a dot, and one slash at most means a chat lies
            // at the top or one folder deep.
            QVERIFY2(!relative.startsWith('.') && !relative.contains("/.") &&
                         relative.count('/') <= 1,
                     qPrintable(relative));
            QVERIFY(relative.section('/', -1).toUtf8().size() < 255);
            folded.insert(relative.toCaseFolded());
        }
        // The set merges paths that are equal when case is ignored, so equal sizes prove that none
        // are.
        QCOMPARE(folded.size(), files.size());
        // The slash in "Work/Projects" becomes a dash, so it gives one folder instead of two
        // nested ones.
        QVERIFY(QFileInfo(exportDir.path() + "/Work-Projects").isDir());
        QVERIFY(QFileInfo(exportDir.path() + "/untitled").isDir()); // the folder named ".."

        const QString rainFile = exportDir.path() + "/untitled/Rain 🌧️ haiku ✨ (chat-04).md";
        const QByteArray rain = readFile(rainFile);
        QVERIFY2(rain.startsWith("---\ntitle: \"Rain 🌧️ haiku ✨\"\nid: \"chat-04\"\n"),
                 rain.constData());
        // The front matter keeps the real folder name, although the folder on disk is called
        // "untitled".
        QVERIFY2(rain.contains("folder: \"..\"\ntags: [\"keep\"]\n"), rain.constData());
        // The main version and the two revisions of chat-04 make three versions, so the second
        // revision is v3.
        QVERIFY(rain.contains("## v3\n"));
        QVERIFY(rain.contains("### Input\n\ninput of chat-04-r2\n"));

        // Keeps the bytes of each file by path, the hidden one included, so a time of export
        // written anywhere would break the comparison below.
        QMap<QString, QByteArray> before;
        for (const QString &path : filesUnder(exportDir.path()))
            before.insert(path, readFile(path));
        QVERIFY(runIn(data.path(), {"export", "--to", exportDir.path()}).exitCode == 0);
        QMap<QString, QByteArray> after;
        for (const QString &path : filesUnder(exportDir.path()))
            after.insert(path, readFile(path));
        QCOMPARE(after, before);

        {
            // The block closes this database before the next export process starts.
            Database db(data.path());
            // The optional is dereferenced unchecked, which holds because seedHistory always
            // stores chat-04.
            HistoryItem renamed = *await(db.database.getHistoryItem("chat-04"));
            renamed.title = QStringLiteral("Renamed");
            await(db.database.saveHistoryItem(renamed));
        }
        // The id is unchanged but the title is part of the file name, so the export writes a new
        // file and has to remove the one it wrote before.
        const Run again = runIn(data.path(), {"export", "--to", exportDir.path()});
        QVERIFY(again.out.contains("removed 1 files"));
        QVERIFY(!QFile::exists(rainFile));
        QVERIFY(QFile::exists(exportDir.path() + "/untitled/Renamed (chat-04).md"));
    }

    // A key in the vault reaches no byte of either export, nor the output or the log.
    void keysNeverExported() {
        TempDataDir data;
        seedHistory(data.path());
        const QByteArray marker = "sk-EXPORTMARKER-93be0c";
        QCOMPARE(runIn(data.path(), {"keys", "set", "openai"}, marker + "\n").exitCode, 0);
        QTemporaryDir exportDir;
        QByteArray everything;
        // Each format gets its own subfolder, which doesn't exist yet, so the export has to create
        // it.
        for (const QString &format : {QStringLiteral("markdown"), QStringLiteral("json")}) {
            const Run run = runIn(data.path(), {"export", "--to", exportDir.path() + "/" + format,
                                                "--format", format});
            QCOMPARE(run.exitCode, 0);
            everything += run.out + run.err;
        }
        const QList<QString> files = filesUnder(exportDir.path());
        // The seed has 14 chats, so this shows that files were really written; a search through an
        // empty folder would prove nothing.
        QVERIFY(files.size() > 14);
        for (const QString &path : files)
            everything += readFile(path);
        everything += readFile(data.paths().logFile());
        QVERIFY(!everything.contains(marker));
        // Looks for the middle part alone as well, so a key that was shortened or partly masked
        // but still shows it fails the test.
        QVERIFY(!everything.contains("EXPORTMARKER"));
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"

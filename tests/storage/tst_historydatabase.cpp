/*
 * Exercises HistoryDatabase against a real SQLite file in a temporary data folder, from creating
 * and upgrading the schema to damaged, full and read-only files. A test makes its own folder,
 * calls the asynchronous methods and waits for their results, then compares what is read back or
 * counts rows with its own SQL through the same database service. The database is opened by the
 * first call on HistoryDatabase rather than by its constructor, so tests that write rows by hand
 * first call getDb or save something. A message handler shared by the whole run collects the
 * database log lines while a DatabaseLog object exists.
 */
#include "awaittask.h"
#include "tempdatadir.h"
#include "withoutpermissionoverride.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/analyticssummarybuilder.h"
#include "storage/historydatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>

#include <limits>
#include <memory>
#include <vector>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The integer alternative of SqlValue is std::int64_t, which on some platforms is a different type
// from qint64 (long against long long), so the cast names the alternative instead of leaving the
// choice to a conversion.
SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

// The host as the application sees it: the real database service on a file of the data folder.
class Host {
public:
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. From
    // then on m_services owns the service, and m_db just borrows it.
    explicit Host(const QString &path) {
        auto service = std::make_unique<SqliteDatabaseService>(path);
        m_db = service.get();
        m_services.registerDatabase(std::move(service));
    }

    HostServices *services() { return &m_services; }
    DatabaseService &db() { return *m_db; }

    QList<SqlRow> select(const QString &sql, const QList<SqlValue> &values = {}) {
        return await(m_db->select(sql, values));
    }
    void execute(const QString &sql, const QList<SqlValue> &values = {}) {
        await(m_db->execute(sql, values));
    }
    // The argument is pasted straight after FROM, so it may carry a condition, as in "folders
    // WHERE isDefault = 1". COUNT(*) without grouping gives one row even when nothing matches, so
    // at(0) is valid for an empty table.
    qint64 count(const QString &tableAndWhere, const QList<SqlValue> &values = {}) {
        const auto rows =
            select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + tableAndWhere, values);
        return std::get<std::int64_t>(rows.at(0).at(QStringLiteral("n")));
    }

private:
    HostServices m_services;
    SqliteDatabaseService *m_db;
};

// A fresh data folder with the host and the history database on it.
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse. The folder has to exist
    // before the host opens a file in it, and the history has to go before the host whose services
    // it points to.
    TempDataDir dir;
    std::unique_ptr<Host> host = std::make_unique<Host>(dir.paths().databaseFile());
    std::unique_ptr<HistoryDatabase> history = std::make_unique<HistoryDatabase>(host->services());

    // As if the application started again on the same folder.
    void restart() {
        // The history is dropped first because it holds a pointer into the host. Both are reset
        // before anything new is built, since assigning a new Host directly would open the file a
        // second time while the old host still had it open.
        history.reset();
        host.reset();
        host = std::make_unique<Host>(dir.paths().databaseFile());
        history = std::make_unique<HistoryDatabase>(host->services());
    }
};

// Collects the lines logged under the database category, from any thread, while it lives.
// Outside one, those lines are dropped so the migration lines of every fixture stay quiet.
class DatabaseLog {
public:
    // One collector can be current at a time: a second one would take over, and when either is
    // destroyed nothing is collected any more. Tests that need two therefore end the first one's
    // scope before they create the second.
    DatabaseLog() {
        QMutexLocker lock(&s_mutex);
        s_current = this;
    }
    ~DatabaseLog() {
        QMutexLocker lock(&s_mutex);
        s_current = nullptr;
    }
    DatabaseLog(const DatabaseLog &) = delete;
    DatabaseLog &operator=(const DatabaseLog &) = delete;

    // Returns a copy made under the lock, because the handler may be appending a line from another
    // thread at the same moment.
    QStringList lines() const {
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

    // Must run just once. A second call would get handle itself back as the previous handler, and
    // the first message of another category would then recurse without end.
    static void install() { s_previous = qInstallMessageHandler(&DatabaseLog::handle); }

private:
    // Lines of the database category stop here whether or not a collector exists, while all others
    // go on to the handler that was installed before. The category pointer is checked first
    // because a message may come without one.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (context.category && qstrcmp(context.category, "quilltide.database") == 0) {
            QMutexLocker lock(&s_mutex);
            if (s_current)
                s_current->m_lines.append(text);
            return;
        }
        s_previous(type, context, text);
    }

    // Guards s_current and the lines of the current collector. The state is static because Qt
    // accepts a plain function as message handler, which has no object to work on.
    static inline QMutex s_mutex;
    static inline DatabaseLog *s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
};

// Tests compare the whole log with this list, so the order counts as well as the text. These lines
// are expected even for a brand-new file, which means the columns are added after the tables are
// created instead of being part of the first CREATE TABLE.
const QStringList kFirstOpeningLines = {
    QStringLiteral("Added inputPrompt column to revisions table"),
    QStringLiteral("Added systemPromptId column to revisions table"),
    QStringLiteral("Added systemPromptName column to revisions table"),
    QStringLiteral("Added changeType column to revisions table"),
    QStringLiteral("Added systemPromptId column to history table"),
    QStringLiteral("Added systemPromptName column to history table"),
};

// Sets four fields and leaves the rest at the defaults of Revision. The upgrade test relies on
// this: a row from a table without the later columns has to read back equal to such a revision.
Revision revision(const QString &id, qint64 timestamp, const QString &content) {
    Revision r;
    r.id = id;
    r.content = content;
    r.timestamp = timestamp;
    r.model = QStringLiteral("gpt-4o-mini");
    return r;
}

// The texts derive from the id, so chat "newer" has the title "Title newer" and rows are easy to
// tell apart. The folder is the default one, which opening the database creates; without that row
// the foreign key would refuse the chat.
HistoryItem chat(const QString &id, qint64 timestamp, QList<Revision> revisions = {}) {
    HistoryItem item;
    item.id = id;
    item.originalPrompt = QStringLiteral("rough ") + id;
    item.refinedPrompt = QStringLiteral("refined ") + id;
    item.title = QStringLiteral("Title ") + id;
    item.model = QStringLiteral("gpt-4o");
    item.timestamp = timestamp;
    item.folderId = QString(defaultFolderId);
    item.systemPromptId = QStringLiteral("general-enhancer");
    item.systemPromptName = QStringLiteral("General Enhancer");
    item.revisions = std::move(revisions);
    return item;
}

// Half of the total, rounded towards zero, counts as input and the remainder as output, so the two
// add up to the total: 5 gives 2 and 3. Without a total both stay absent. The call is stamped with
// its response time, and the request lies the duration before it.
AnalyticsEntry call(const QString &id, qint64 timestamp, ProviderId provider, const QString &model,
                    std::optional<qint64> totalTokens, std::optional<double> cost,
                    qint64 duration) {
    AnalyticsEntry entry;
    entry.id = id;
    entry.provider = provider;
    entry.model = model;
    entry.totalTokens = totalTokens;
    entry.inputTokens = totalTokens ? std::optional<qint64>(*totalTokens / 2) : std::nullopt;
    entry.outputTokens =
        totalTokens ? std::optional<qint64>(*totalTokens - *totalTokens / 2) : std::nullopt;
    entry.cost = cost;
    entry.requestTime = timestamp - duration;
    entry.responseTime = timestamp;
    entry.duration = duration;
    entry.timestamp = timestamp;
    return entry;
}

// Name, description, framework and package are the same for all skills made here, so two of them
// differ by id and timestamp until a test changes more.
Skill skill(const QString &id, qint64 timestamp) {
    Skill s;
    s.id = id;
    s.name = QStringLiteral("review-code");
    s.description = QStringLiteral("Reviews code");
    s.frameworks = {QStringLiteral("claude-code")};
    s.skillPackage.name = QStringLiteral("review-code");
    s.skillPackage.files = {{QStringLiteral("review-code/SKILL.md"),
                             QStringLiteral("---\nname: review-code\n---\nBody"),
                             QStringLiteral("SKILL.md")}};
    s.timestamp = timestamp;
    return s;
}

// "name|type|notnull|default|pk" for each column, in table order.
QStringList columnsOf(Host &host, const QString &table) {
    QStringList columns;
    for (const SqlRow &row : host.select(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        // SQLite reports a column default as the text of its SQL expression. A default of 0
        // therefore prints as 0, an empty string as two quote characters, and NULL stands for a
        // column without a default.
        auto text = [&](const char *key) {
            const SqlValue &value = row.at(QString::fromLatin1(key));
            if (const auto *s = std::get_if<QString>(&value))
                return *s;
            if (const auto *n = std::get_if<std::int64_t>(&value))
                return QString::number(*n);
            return QStringLiteral("NULL");
        };
        columns.append(
            QStringList{text("name"), text("type"), text("notnull"), text("dflt_value"), text("pk")}
                .join(QLatin1Char('|')));
    }
    return columns;
}

// "from->table.to on_delete" for each foreign key.
QStringList foreignKeysOf(Host &host, const QString &table) {
    QStringList keys;
    for (const SqlRow &row :
         host.select(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(table))) {
        // All four fields are expected to be text. If a key were declared without naming the
        // parent column, SQLite would report NULL for "to" and std::get would throw.
        auto text = [&](const char *key) {
            return std::get<QString>(row.at(QString::fromLatin1(key)));
        };
        keys.append(QStringLiteral("%1->%2.%3 %4")
                        .arg(text("from"), text("table"), text("to"), text("on_delete")));
    }
    return keys;
}

} // namespace

class TestHistoryDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the handler is in place before any
    // database is opened and stays for the whole run.
    void initTestCase() { DatabaseLog::install(); }

    // --- opening and schema ---

    void schemaIsCreatedAsSpecified_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("foreignKeys");
        // The id is the primary key, yet its notnull flag is 0: SQLite accepts NULL in a TEXT
        // primary key unless NOT NULL is declared. That is why rows without an id can exist at
        // all, which the tests of unreadable rows make use of.
        QTest::newRow("history") << "history" << QStringList{"id|TEXT|0|NULL|1",
                                                             "originalPrompt|TEXT|0|NULL|0",
                                                             "refinedPrompt|TEXT|0|NULL|0",
                                                             "title|TEXT|0|NULL|0",
                                                             "model|TEXT|0|NULL|0",
                                                             "timestamp|INTEGER|0|NULL|0",
                                                             "isBookmarked|INTEGER|0|0|0",
                                                             "bookmarkedAt|INTEGER|0|NULL|0",
                                                             "folderId|TEXT|0|NULL|0",
                                                             "systemPromptId|TEXT|0|''|0",
                                                             "systemPromptName|TEXT|0|''|0",
                                                             "keepCheck|TEXT|0|NULL|0"}
                                 << QStringList{"folderId->folders.id SET NULL"};
        // The columns from inputPrompt to changeType are the ones the migrations add, and their
        // defaults are what rows of an older file take. keepCheck comes after them without a
        // default, and no line of kFirstOpeningLines mentions it. Revisions go with their chat
        // through the CASCADE.
        QTest::newRow("revisions") << "revisions"
                                   << QStringList{"id|TEXT|0|NULL|1",
                                                  "historyId|TEXT|0|NULL|0",
                                                  "content|TEXT|0|NULL|0",
                                                  "timestamp|INTEGER|0|NULL|0",
                                                  "model|TEXT|0|NULL|0",
                                                  "isBookmarked|INTEGER|0|0|0",
                                                  "bookmarkedAt|INTEGER|0|NULL|0",
                                                  "inputPrompt|TEXT|0|''|0",
                                                  "systemPromptId|TEXT|0|''|0",
                                                  "systemPromptName|TEXT|0|''|0",
                                                  "changeType|TEXT|0|'rerun'|0",
                                                  "keepCheck|TEXT|0|NULL|0"}
                                   << QStringList{"historyId->history.id CASCADE"};
        QTest::newRow("folders") << "folders"
                                 << QStringList{"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0",
                                                "createdAt|INTEGER|1|NULL|0",
                                                "isDefault|INTEGER|0|0|0"}
                                 << QStringList{};
        QTest::newRow("system_prompts")
            << "system_prompts"
            << QStringList{"id|TEXT|0|NULL|1",        "name|TEXT|1|NULL|0",
                           "content|TEXT|1|NULL|0",   "description|TEXT|0|NULL|0",
                           "isDefault|INTEGER|0|0|0", "category|TEXT|0|NULL|0"}
            << QStringList{};
        // Deleting a chat clears historyId and keeps the metered call, so usage totals survive the
        // chat. Token counts and cost may be NULL, which stands for unknown and differs from 0.
        QTest::newRow("prompt_analytics") << "prompt_analytics"
                                          << QStringList{"id|TEXT|0|NULL|1",
                                                         "historyId|TEXT|0|NULL|0",
                                                         "inputTokens|INTEGER|0|NULL|0",
                                                         "outputTokens|INTEGER|0|NULL|0",
                                                         "totalTokens|INTEGER|0|NULL|0",
                                                         "model|TEXT|1|NULL|0",
                                                         "provider|TEXT|1|NULL|0",
                                                         "requestTime|INTEGER|1|NULL|0",
                                                         "responseTime|INTEGER|1|NULL|0",
                                                         "duration|INTEGER|1|NULL|0",
                                                         "cost|REAL|0|NULL|0",
                                                         "timestamp|INTEGER|1|NULL|0",
                                                         "comparisonRun|INTEGER|0|0|0",
                                                         "versionId|TEXT|0|NULL|0"}
                                          << QStringList{"historyId->history.id SET NULL"};
        QTest::newRow("tags") << "tags"
                              << QStringList{"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0",
                                             "color|TEXT|0|NULL|0", "createdAt|INTEGER|1|NULL|0"}
                              << QStringList{};
        // versionId may name a chat, a revision or a skill, depending on versionType, so no single
        // table could be its parent and only tagId has a foreign key. Links vanish with their tag
        // but outlive the version they name.
        QTest::newRow("version_tags")
            << "version_tags"
            << QStringList{"id|TEXT|0|NULL|1", "versionId|TEXT|1|NULL|0",
                           "versionType|TEXT|1|NULL|0", "tagId|TEXT|1|NULL|0",
                           "createdAt|INTEGER|1|NULL|0"}
            << QStringList{"tagId->tags.id CASCADE"};
        // parentId has no foreign key, so a skill may keep naming a parent that has been deleted.
        // A version that is not given counts as 1.
        QTest::newRow("skills")
            << "skills"
            << QStringList{"id|TEXT|0|NULL|1",           "name|TEXT|1|NULL|0",
                           "description|TEXT|1|NULL|0",  "frameworks|TEXT|1|NULL|0",
                           "skillPackage|TEXT|1|NULL|0", "timestamp|INTEGER|1|NULL|0",
                           "isBookmarked|INTEGER|0|0|0", "bookmarkedAt|INTEGER|0|NULL|0",
                           "folderId|TEXT|0|NULL|0",     "version|INTEGER|0|1|0",
                           "parentId|TEXT|0|NULL|0"}
            << QStringList{"folderId->folders.id SET NULL"};
    }

    void schemaIsCreatedAsSpecified() {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, foreignKeys);
        Fixture f;
        QVERIFY(await(f.history->getDb()) != nullptr);
        QCOMPARE(columnsOf(*f.host, table), columns);
        QCOMPARE(foreignKeysOf(*f.host, table), foreignKeys);
    }

    void tablesAndIndexesAreExactlyThose() {
        Fixture f;
        await(f.history->getDb());
        QStringList tables;
        // Rows of sqlite_master are added as tables are made, so sorting by rowid also pins the
        // order of creation, not just the set of names.
        for (const SqlRow &row : f.host->select(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")))
            tables.append(std::get<QString>(row.at(QStringLiteral("name"))));
        QCOMPARE(tables, (QStringList{"history", "revisions", "folders", "system_prompts",
                                      "prompt_analytics", "tags", "version_tags", "skills"}));
        // Besides those the keys and UNIQUE constraints imply, only the one that finds a
        // chat's revisions.
        QStringList declared;
        // SQLite stores NULL as the sql of the indexes it makes itself for primary keys and UNIQUE
        // constraints. The condition therefore leaves the indexes created by an explicit
        // statement.
        for (const SqlRow &row : f.host->select(
                 QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                                "AND sql IS NOT NULL")))
            declared.append(std::get<QString>(row.at(QStringLiteral("tbl_name"))) + u':' +
                            std::get<QString>(row.at(QStringLiteral("name"))));
        QCOMPARE(declared, QStringList{QStringLiteral("revisions:idx_revisions_historyId")});
        // The index is what reading one chat's revisions uses.
        const QList<SqlRow> plan = f.host->select(
            QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM revisions WHERE historyId = 'x'"));
        // The detail column of the plan names the index when the query searches through it. A full
        // table scan would not mention it, so the check fails if the index exists but does not
        // serve this condition.
        QVERIFY(std::get<QString>(plan.at(0).at(QStringLiteral("detail")))
                    .contains(QLatin1String("idx_revisions_historyId")));
        QStringList unique;
        for (const char *table : {"tags", "version_tags"}) {
            for (const SqlRow &index :
                 f.host->select(QStringLiteral("PRAGMA index_list(%1)").arg(table))) {
                // The origin is "u" for an index that a UNIQUE constraint made, "pk" for one from
                // the primary key and "c" for one from CREATE INDEX. Index names are not compared
                // because SQLite generates them; the covered columns are.
                if (std::get<QString>(index.at(QStringLiteral("origin"))) != u"u")
                    continue;
                QStringList names;
                for (const SqlRow &column :
                     f.host->select(QStringLiteral("PRAGMA index_info(%1)")
                                        .arg(std::get<QString>(index.at(QStringLiteral("name"))))))
                    names.append(std::get<QString>(column.at(QStringLiteral("name"))));
                unique.append(QLatin1String(table) + QLatin1Char(':') + names.join(u','));
            }
        }
        QCOMPARE(unique, (QStringList{"tags:name", "version_tags:versionId,versionType,tagId"}));
    }

    void firstOpeningLogsTheMigrationsAndSecondOpeningNothing() {
        Fixture f;
        {
            DatabaseLog log;
            // Callers arriving together share one opening.
            std::vector<QCoro::Task<QList<Folder>>> folders;
            // The calls are all started before the first is awaited, so they overlap. If each one
            // opened the database on its own, the default folder could be inserted more than once
            // or migration lines could repeat.
            for (int i = 0; i < 4; ++i)
                folders.push_back(f.history->getAllFolders());
            auto tags = f.history->getAllTags();
            for (auto &task : folders)
                QCOMPARE(await(std::move(task)).size(), 1);
            QVERIFY(await(std::move(tags)).isEmpty());
            QCOMPARE(log.lines(), kFirstOpeningLines);
        }
        const QList<Folder> folders = await(f.history->getAllFolders());
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders[0].id, QString(defaultFolderId));
        QCOMPARE(folders[0].name, QStringLiteral("Default"));
        QVERIFY(folders[0].isDefault);
        // The creation time comes from the clock during the opening, so it is checked within a
        // minute instead of exactly.
        QVERIFY(qAbs(folders[0].createdAt - QDateTime::currentMSecsSinceEpoch()) < 60000);

        f.restart();
        DatabaseLog log;
        // Compared with the list read before the restart, creation time included. A default folder
        // that was written anew at this opening would differ in createdAt.
        QCOMPARE(await(f.history->getAllFolders()), folders);
        QCOMPARE(f.host->count(QStringLiteral("folders")), 1);
        QVERIFY(log.lines().isEmpty());
    }

    void anOlderDatabaseIsUpgradedAndItsRowsTakeTheDefaults() {
        TempDataDir dir;
        {
            // The tables as the first release wrote them, before any column migration.
            Host old(dir.paths().databaseFile());
            old.execute(QStringLiteral(
                "CREATE TABLE history (id TEXT PRIMARY KEY, originalPrompt TEXT, refinedPrompt "
                "TEXT, title TEXT, model TEXT, timestamp INTEGER, isBookmarked INTEGER DEFAULT 0, "
                "bookmarkedAt INTEGER)"));
            // This table has no column for the input prompt, the template or the kind of change,
            // so reading its row depends on those columns being added during the opening.
            old.execute(QStringLiteral(
                "CREATE TABLE revisions (id TEXT PRIMARY KEY, historyId TEXT, content TEXT, "
                "timestamp INTEGER, model TEXT, isBookmarked INTEGER DEFAULT 0, bookmarkedAt "
                "INTEGER, FOREIGN KEY (historyId) REFERENCES history(id) ON DELETE CASCADE)"));
            // The table stops at folderId, which here is declared without a foreign key. The
            // version and parent read at the end of the test have no column in it.
            old.execute(QStringLiteral(
                "CREATE TABLE skills (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT "
                "NOT NULL, frameworks TEXT NOT NULL, skillPackage TEXT NOT NULL, timestamp "
                "INTEGER NOT NULL, isBookmarked INTEGER DEFAULT 0, bookmarkedAt INTEGER, folderId "
                "TEXT)"));
            // Values are given by position, one for each of the eight columns just declared. The
            // same statement would fail on the upgraded table, which has more columns.
            old.execute(QStringLiteral("INSERT INTO history VALUES ('c1', 'rough', 'refined', "
                                       "'Old', 'gpt-4', 100, 1, 150)"));
            old.execute(QStringLiteral("INSERT INTO revisions VALUES ('r1', 'c1', 'second', 200, "
                                       "'gpt-4', 0, NULL)"));
            old.execute(QStringLiteral(
                "INSERT INTO skills VALUES ('skill-1', 'lint', 'Lints', '[\"cursor\"]', "
                "'{\"name\":\"lint\",\"files\":[]}', 300, 0, NULL, NULL)"));
        }
        // The old host was closed at the end of the inner scope, so this one opens the finished
        // file. It is declared before the history, which points to its services and must be
        // destroyed first.
        Host host(dir.paths().databaseFile());
        HistoryDatabase history(host.services());
        DatabaseLog log;
        const QList<HistoryItem> chats = await(history.getAllHistory());
        // A history table this old also lacks folderId, so one line comes before the six that a
        // new file logs, seven in all.
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("Added folderId column to history table")} +
                     kFirstOpeningLines);

        // The fields that are not set here keep their defaults. The comparison is for whole chats,
        // so each migrated column has to read back as exactly the default of the struct.
        HistoryItem expected;
        expected.id = QStringLiteral("c1");
        expected.originalPrompt = QStringLiteral("rough");
        expected.refinedPrompt = QStringLiteral("refined");
        expected.title = QStringLiteral("Old");
        expected.model = QStringLiteral("gpt-4");
        expected.timestamp = 100;
        expected.isBookmarked = true;
        expected.bookmarkedAt = 150;
        Revision second = revision(QStringLiteral("r1"), 200, QStringLiteral("second"));
        second.model = QStringLiteral("gpt-4");
        expected.revisions = {second};
        QCOMPARE(chats, QList<HistoryItem>{expected});

        const QList<Skill> skills = await(history.getAllSkills());
        QCOMPARE(skills.size(), 1);
        // The row was written without a version or a parent, so it has to read as version 1 with
        // no parent.
        QCOMPARE(skills[0].version, 1);
        QVERIFY(!skills[0].parentId);
        QCOMPARE(skills[0].frameworks, QStringList{QStringLiteral("cursor")});
        // The default folder is also created for an existing file that had no folders table.
        QCOMPARE(host.count(QStringLiteral("folders WHERE isDefault = 1")), 1);
        QCOMPARE(host.count(QStringLiteral("sqlite_master WHERE name = 'idx_revisions_historyId'")),
                 1);
    }

    void theIndexIsAddedOnceAndAFileWithoutItStillOpens() {
        Fixture f;
        await(f.history->getDb());
        // As a file written before the index existed, or by a release that dropped it.
        f.host->execute(QStringLiteral("DROP INDEX idx_revisions_historyId"));
        // Saving works while the index is absent, since the index affects speed and not results.
        // The chat also gives the next opening a row to index.
        await(f.history->saveHistoryItem(chat(
            QStringLiteral("c"), 10, {revision(QStringLiteral("r"), 11, QStringLiteral("v2"))})));
        f.restart();
        {
            DatabaseLog log;
            QCOMPARE(await(f.history->getAllHistory()).at(0).revisions.size(), 1);
            QVERIFY(log.lines().isEmpty());
        }
        // The opening has put the index back, and the empty log above shows that it does so
        // without a line in the database category.
        QCOMPARE(f.host->count(QStringLiteral("sqlite_master WHERE type = 'index' AND name = "
                                              "'idx_revisions_historyId'")),
                 1);
        // Opens the file once more, now with the index present. The count below would be 2 if the
        // opening added another instead of keeping the one that is there.
        f.restart();
        await(f.history->getDb());
        QCOMPARE(f.host->count(QStringLiteral("sqlite_master WHERE type = 'index' AND sql IS NOT "
                                              "NULL")),
                 1);
    }

    void outsideTheHostNothingIsTouched() {
        TempDataDir dir;
        // A null pointer for the services stands for running outside the host. All calls below
        // still have to complete, with reads giving empty results and writes doing nothing.
        HistoryDatabase history(nullptr);
        QVERIFY(!history.isInsideHost());
        QCOMPARE(await(history.getDb()), nullptr);
        await(history.saveHistoryItem(chat(QStringLiteral("c1"), 1)));
        // Inside the host this call fails because the default folder may not be deleted. Here it
        // completes, so the missing database is noticed before that rule is applied.
        await(history.deleteFolder(QString(defaultFolderId)));
        QVERIFY(await(history.getAllHistory()).isEmpty());
        QVERIFY(await(history.getAllSkills()).isEmpty());
        QCOMPARE(await(history.getHistoryCountInFolder(QString(defaultFolderId))), 0);
        QCOMPARE(await(history.getAnalyticsSummary()), AnalyticsSummary{});
        // The tag is made in memory even though nothing stores it, so the caller still gets a
        // usable object. The 36 characters are the length of a UUID written with hyphens and
        // without braces.
        const Tag made =
            await(history.createTag(QStringLiteral("work"), QStringLiteral("#ff0000")));
        QCOMPARE(made.name, QStringLiteral("work"));
        QCOMPARE(made.id.size(), 36);
        QCOMPARE(made.color, std::optional<QString>(QStringLiteral("#ff0000")));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // --- chats and versions ---

    void chatsRoundTripWithRevisionsAndTags() {
        Fixture f;
        const Tag alpha = await(f.history->createTag(QStringLiteral("alpha")));
        const Tag beta =
            await(f.history->createTag(QStringLiteral("beta"), QStringLiteral("#00ff00")));

        HistoryItem older = chat(QStringLiteral("older"), 1000);
        // The revisions are given out of order, at 2300, 2100 and 2100. They have to come back
        // oldest first, with the two of equal time in the order they were saved.
        HistoryItem newer = chat(QStringLiteral("newer"), 2000,
                                 {revision(QStringLiteral("r-late"), 2300, QStringLiteral("v4")),
                                  revision(QStringLiteral("r-tie-1"), 2100, QStringLiteral("v2")),
                                  revision(QStringLiteral("r-tie-2"), 2100, QStringLiteral("v3"))});
        newer.isBookmarked = true;
        newer.bookmarkedAt = 2500;
        // The history table has no column for the category and the revisions table none for
        // isCompressed. Both are set here to show that they are dropped on saving, which the
        // expected values below take into account.
        newer.category = QStringLiteral("code");
        Revision &late = newer.revisions[0];
        late.isBookmarked = true;
        late.bookmarkedAt = 2600;
        late.inputPrompt = QStringLiteral("changed input");
        late.systemPromptId = QStringLiteral("costar-framework");
        late.systemPromptName = QStringLiteral("COSTAR");
        late.changeType = ChangeType::both;
        late.isCompressed = true;
        newer.revisions[1].changeType = ChangeType::input;
        older.title = QString(); // empty, not absent
        // With no folder this chat is left out of the folder listing further down, so that listing
        // and its count hold just the newer one.
        older.folderId.reset();
        // The older chat is saved first, while the result has to start with the newer one, so the
        // order comes from the timestamp and not from insertion.
        await(f.history->saveHistoryItem(older));
        await(f.history->saveHistoryItem(newer));
        // beta is attached before alpha, yet the tags are expected by name, alpha first.
        await(f.history->addTagToVersion(QStringLiteral("newer"), VersionType::main, beta.id));
        await(f.history->addTagToVersion(QStringLiteral("newer"), VersionType::main, alpha.id));
        await(
            f.history->addTagToVersion(QStringLiteral("r-late"), VersionType::revision, alpha.id));
        // Same id, other type: not a tag of the chat.
        await(f.history->addTagToVersion(QStringLiteral("older"), VersionType::skill, alpha.id));

        HistoryItem expectedNewer = newer;
        expectedNewer.category.reset();
        // Sorted by time this is r-tie-1, r-tie-2, r-late. The late one moves from index 0 to
        // index 2, so the two lines below adjust index 2.
        expectedNewer.revisions = {newer.revisions[1], newer.revisions[2], newer.revisions[0]};
        expectedNewer.revisions[2].isCompressed = false;
        // The other revisions keep an absent tag list. A version without tags reads as "no list"
        // and not as an empty one, and the comparison tells the two apart.
        expectedNewer.revisions[2].tags = QList<Tag>{alpha};
        expectedNewer.tags = QList<Tag>{alpha, beta};
        const QList<HistoryItem> expected{expectedNewer, older};

        QCOMPARE(await(f.history->getAllHistory()), expected);
        QCOMPARE(await(f.history->getHistoryInFolder(QString(defaultFolderId))),
                 QList<HistoryItem>{expectedNewer});
        QCOMPARE(await(f.history->getHistoryCountInFolder(QString(defaultFolderId))), 1);
        QCOMPARE(await(f.history->getHistoryCountInFolder(QStringLiteral("nowhere"))), 0);
        // Repeats the reading with a new host and history, so the result has to come from the file
        // and not from anything held in memory.
        f.restart();
        QCOMPARE(await(f.history->getAllHistory()), expected);

        // One chat alone reads as it does in the whole list; the listing reads no texts.
        QCOMPARE(await(f.history->getHistoryItem(QStringLiteral("newer"))),
                 std::optional<HistoryItem>(expectedNewer));
        QCOMPARE(await(f.history->getHistoryItem(QStringLiteral("older"))),
                 std::optional<HistoryItem>(older));
        QVERIFY(!await(f.history->getHistoryItem(QStringLiteral("missing"))));
        // The last number counts versions: the original text plus its revisions, so 3 revisions
        // give 4 and a chat with none gives 1. The second title is empty but present, which
        // differs from an absent one.
        const QList<ChatSummary> summaries{
            {QStringLiteral("newer"), 2000, QStringLiteral("Title newer"), 4},
            {QStringLiteral("older"), 1000, QString(), 1}};
        QCOMPARE(await(f.history->getHistorySummaries()), summaries);
    }

    // The listing counts each chat's revisions from one pass over their index: ids that share
    // a prefix stay apart, and revisions of no chat (written with the foreign keys off), of
    // none at all, or whose chat id is a BLOB (never equal to a text id) count for nobody.
    // The checks live in nullable columns: set and cleared per version, and a release that
    // does not know them still writes its rows as it always did.
    void keepChecksPerVersion() {
        Fixture f;
        HistoryItem item = chat(QStringLiteral("c"), 10,
                                {revision(QStringLiteral("r"), 11, QStringLiteral("v2"))});
        // The value is handled as text here: it has to come back character for character, and the
        // test does not look into the JSON.
        item.keepCheck = QStringLiteral(R"({"kept":{"placeholder":1},"dropped":[]})");
        await(f.history->saveHistoryItem(item));
        // The type selects the table and the id selects the row, so this sets the revision's value
        // and leaves that of its chat alone, as the two comparisons below show.
        await(f.history->updateKeepCheck(VersionType::revision, QStringLiteral("r"),
                                         QStringLiteral(R"({"dropped":[]})")));
        std::optional<HistoryItem> read = await(f.history->getHistoryItem(QStringLiteral("c")));
        QCOMPARE(read->keepCheck, item.keepCheck);
        QCOMPARE(read->revisions.at(0).keepCheck, std::optional<QString>(R"({"dropped":[]})"));

        // Replacing the row keeps what memory holds; clearing writes NULL.
        item.revisions[0].keepCheck = read->revisions.at(0).keepCheck;
        // Saving replaces the chat and writes its revisions again from the item. The value set by
        // updateKeepCheck has to be copied into the item first, or this save would erase it.
        await(f.history->saveHistoryItem(item));
        await(f.history->updateKeepCheck(VersionType::main, QStringLiteral("c"), std::nullopt));
        read = await(f.history->getHistoryItem(QStringLiteral("c")));
        QCOMPARE(read->keepCheck, std::nullopt);
        QCOMPARE(read->revisions.at(0).keepCheck, item.revisions.at(0).keepCheck);

        // An older release's statements, without the column.
        f.host->execute(QStringLiteral(
            "INSERT OR REPLACE INTO revisions (id, historyId, content, timestamp, model, "
            "isBookmarked, bookmarkedAt, inputPrompt, systemPromptId, systemPromptName, "
            "changeType) VALUES ('r2', 'c', 'v3', 12, 'm', 0, NULL, '', '', '', 'rerun')"));
        read = await(f.history->getHistoryItem(QStringLiteral("c")));
        QCOMPARE(read->revisions.size(), 2);
        // The new revision has the time 12 and so comes after the one at 11. The column it does
        // not name stays NULL and reads as absent.
        QCOMPARE(read->revisions.at(1).keepCheck, std::nullopt);
    }

    void summariesCountEveryChatsOwnRevisions() {
        Fixture f;
        await(f.history->getDb());
        // With the keys enforced, the revisions below that name no existing chat, such as those
        // for "zz" and "A", would be refused.
        f.host->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // The title of "c" is the letter O followed by the byte ff, which is not valid UTF-8. The
        // cast stores these bytes as text unchanged, so the listing is tested on a title that
        // cannot be decoded cleanly.
        f.host->execute(QStringLiteral(
            "INSERT INTO history (id, title, timestamp) VALUES "
            "('ab', 'AB', 2), ('a', 'A', 3), ('b', NULL, 1), ('c', CAST(X'4fff' AS TEXT), 0)"));
        f.host->execute(QStringLiteral(
            "INSERT INTO revisions (id, historyId, content, timestamp) VALUES "
            "('r1', 'a', '', 1), ('r2', 'zz', '', 1), ('r3', 'b', '', 1), ('r4', 'a', '', 1), "
            "('r5', NULL, '', 1), ('r6', 'A', '', 1), ('r7', '', '', 1), ('r8', X'61', '', 1)"));
        // Newest first, with one added for the original: "a" owns r1 and r4, which makes 3, "b"
        // owns r3, which makes 2, and "ab" and "c" have 1 each. r6 does not count for "a" because
        // ids are compared case-sensitively, and r8 holds the byte of the letter a as a BLOB.
        const QList<ChatSummary> expected{{"a", 3, Utf8Text("A"), 3},
                                          {"ab", 2, Utf8Text("AB"), 1},
                                          {"b", 1, std::nullopt, 2},
                                          {"c", 0, Utf8Text::fromUtf8("O\xff"), 1}};
        QCOMPARE(await(f.history->getHistorySummaries()), expected);
    }

    void rowsWrittenByOthersReadByTheRules() {
        Fixture f;
        await(f.history->getDb());
        f.host->execute(QStringLiteral(
            "INSERT INTO history (id, originalPrompt, refinedPrompt, title, model, timestamp, "
            "isBookmarked, bookmarkedAt, folderId, systemPromptId, systemPromptName) VALUES "
            "('nulls', NULL, NULL, NULL, NULL, 5, 2, NULL, NULL, NULL, NULL)"));
        // The column has INTEGER affinity, but 'yes' cannot be converted, so SQLite stores it as
        // text. It has to read as not bookmarked, while the bookmark time of 70 beside it is kept.
        f.host->execute(QStringLiteral(
            "INSERT INTO revisions (id, historyId, content, timestamp, model, isBookmarked, "
            "bookmarkedAt, inputPrompt, systemPromptId, systemPromptName, changeType) VALUES "
            "('rn', 'nulls', 'x', 6, 'm', 1, NULL, NULL, NULL, NULL, NULL), "
            "('re', 'nulls', 'y', 7, 'm', 'yes', 70, '', '', '', '')"));
        const QList<HistoryItem> chats = await(f.history->getAllHistory());
        QCOMPARE(chats.size(), 1);
        const HistoryItem &item = chats[0];
        QVERIFY(!item.title);
        QVERIFY(!item.folderId);
        QVERIFY(!item.bookmarkedAt);
        QVERIFY(!item.isBookmarked); // only 1 is true
        QVERIFY(!item.tags);
        // NULL in a text column that is not optional in the struct reads as an empty string. The
        // title and the folder are optional and stay absent instead.
        QCOMPARE(item.systemPromptId, QString());
        QCOMPARE(item.originalPrompt, QString());
        QCOMPARE(item.revisions.size(), 2);
        QVERIFY(item.revisions[0].isBookmarked);
        QVERIFY(!item.revisions[1].isBookmarked);
        QCOMPARE(item.revisions[1].bookmarkedAt, std::optional<qint64>(70));
        for (const Revision &r : item.revisions) {
            // Both NULL and the empty string stand for a rerun. Any other unknown text makes the
            // row unreadable, as the next test shows with "sideways".
            QCOMPARE(r.changeType, ChangeType::rerun);
            QCOMPARE(r.inputPrompt, QString());
            QVERIFY(!r.tags);
        }
    }

    // One row that cannot be read (written by another release or by hand, with the foreign
    // keys off) hides its own chat only; the rows stay in the file as they were.
    void unreadableRowHidesOnlyItsChat_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("logged");
        // The row has an id and belongs to an existing chat, so the fault lies in the value alone
        // and the log can name the row.
        QTest::newRow("unknown change type")
            << QStringLiteral("INSERT INTO revisions (id, historyId, content, timestamp, "
                              "changeType) VALUES ('rb', 'bad', 'x', 1, 'sideways')")
            << QStringLiteral("unreadable revisions row (id \"rb\"): revisions row rb: unknown "
                              "changeType \"sideways\"");
        // SQLite accepts the NULL id, so the fault shows up when the row is read. The log prints
        // an empty id, and the chat that the revision belongs to is left out with it.
        QTest::newRow("revision without id")
            << QStringLiteral("INSERT INTO revisions (id, historyId, content, timestamp) VALUES "
                              "(NULL, 'bad', 'x', 1)")
            << QStringLiteral("unreadable revisions row (id \"\"): the revision has no id");
        // Here the chat row itself has lost its id. The count of unreadable chats is 1 again,
        // though no id can be reported.
        QTest::newRow("chat without id")
            << QStringLiteral("UPDATE history SET id = NULL WHERE id = 'bad'")
            << QStringLiteral("unreadable history row (id \"\"): the chat has no id");
    }
    void unreadableRowHidesOnlyItsChat() {
        QFETCH(QString, sql);
        QFETCH(QString, logged);
        Fixture f;
        await(f.history->saveHistoryItem(
            chat(QStringLiteral("good"), 10, {revision(QStringLiteral("r1"), 11, "two")})));
        await(f.history->saveHistoryItem(chat(QStringLiteral("bad"), 20, {})));
        f.host->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        f.host->execute(sql);
        // Counted after the damage is done, so the comparison at the end shows that reading
        // neither repairs nor deletes rows.
        const qint64 chatRows = f.host->count(QStringLiteral("history"));
        const qint64 revisionRows = f.host->count(QStringLiteral("revisions"));

        DatabaseLog log;
        // Starts at a value no count can have, so a call that left it untouched would not pass for
        // one that reported something.
        int unreadable = -1;
        const QList<HistoryItem> chats = await(f.history->getAllHistory(&unreadable));
        QCOMPARE(unreadable, 1);
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats[0].id, QStringLiteral("good"));
        QCOMPARE(chats[0].revisions.size(), 1);
        QVERIFY2(log.lines().join('\n').contains(logged), qPrintable(log.lines().join('\n')));
        unreadable = -1;
        // The reading without revision texts has to judge the rows by the same rules, so it hides
        // the same chat and reports the same number.
        QCOMPARE(await(f.history->getAllHistoryWithoutRevisionTexts(&unreadable)).size(), 1);
        QCOMPARE(unreadable, 1);
        QCOMPARE(f.host->count(QStringLiteral("history")), chatRows);
        QCOMPARE(f.host->count(QStringLiteral("revisions")), revisionRows);
    }

    void unreadableSkillRowsAreLeftOut() {
        Fixture f;
        await(f.history->saveSkill(skill(QStringLiteral("skill-good"), 10)));
        // The first row has a JSON array for its frameworks that is not closed, and the second has
        // no id. A skill has no dependent rows here, so each bad row counts for itself and the
        // total is 2.
        f.host->execute(QStringLiteral(
            "INSERT INTO skills (id, name, description, frameworks, skillPackage, timestamp) "
            "VALUES ('skill-json', 'n', 'd', '[\"claude-code\"', '{}', 5), "
            "(NULL, 'n', 'd', '[]', '{\"name\":\"x\",\"files\":[]}', 6)"));
        DatabaseLog log;
        int unreadable = -1;
        const QList<Skill> skills = await(f.history->getAllSkills(&unreadable));
        QCOMPARE(skills.size(), 1);
        QCOMPARE(skills[0].id, QStringLiteral("skill-good"));
        QCOMPARE(unreadable, 2);
        QVERIFY(log.lines().join('\n').contains(QStringLiteral("(id \"skill-json\")")));
        // All three rows are still stored; the two unreadable ones are merely left out of the
        // result.
        QCOMPARE(f.host->count(QStringLiteral("skills")), 3);
    }

    void renamingAChatKeepsItsRevisionsAndTheirTags() {
        Fixture f;
        HistoryItem item = chat(QStringLiteral("c"), 10,
                                {revision(QStringLiteral("r1"), 11, QStringLiteral("two")),
                                 revision(QStringLiteral("r2"), 12, QStringLiteral("three"))});
        await(f.history->saveHistoryItem(item));
        const Tag t = await(f.history->createTag(QStringLiteral("keep")));
        // The link is stored in version_tags by the id of the revision, without a foreign key to
        // it, so it stays when the revision row is removed and written again.
        await(f.history->addTagToVersion(QStringLiteral("r2"), VersionType::revision, t.id));

        item.title = QStringLiteral("Renamed");
        // Saving replaces the chat row, and the cascade takes the old revisions along. They
        // survive because the item carries them all and they are written again under the same ids,
        // where the tag link finds r2.
        await(f.history->saveHistoryItem(item));
        const QList<HistoryItem> chats = await(f.history->getAllHistory());
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats[0].title, std::optional<QString>(QStringLiteral("Renamed")));
        QCOMPARE(chats[0].revisions.size(), 2);
        QCOMPARE(chats[0].revisions[1].tags, std::optional<QList<Tag>>(QList<Tag>{t}));
    }

    void replacingAChatRowCascadesAsDeclared() {
        Fixture f;
        HistoryItem item = chat(QStringLiteral("c"), 10,
                                {revision(QStringLiteral("r1"), 11, QStringLiteral("two"))});
        await(f.history->saveHistoryItem(item));
        AnalyticsEntry entry =
            call(QStringLiteral("a"), 10, ProviderId::openai, QStringLiteral("m"), 1, 0.1, 5);
        // Links the metered call to the chat, so that replacing the chat row also puts the SET
        // NULL rule to work.
        entry.historyId = QStringLiteral("c");
        await(f.history->saveAnalyticsEntry(entry));

        // A partial record loses the revisions it leaves out, and the metered call its link.
        item.revisions.clear();
        await(f.history->saveHistoryItem(item));
        QCOMPARE(f.host->count(QStringLiteral("revisions")), 0);
        // The row of the chat was removed and inserted again under the same id. The link had been
        // cleared at the removal and does not come back with the new row.
        QVERIFY(!await(f.history->getAnalytics()).at(0).historyId);
    }

    void deletingChatsAndRevisions() {
        Fixture f;
        await(f.history->saveHistoryItem(
            chat(QStringLiteral("gone"), 10,
                 {revision(QStringLiteral("g1"), 11, QStringLiteral("a")),
                  revision(QStringLiteral("g2"), 12, QStringLiteral("b"))})));
        await(f.history->saveHistoryItem(
            chat(QStringLiteral("stays"), 20,
                 {revision(QStringLiteral("s1"), 21, QStringLiteral("c"))})));
        AnalyticsEntry entry =
            call(QStringLiteral("a"), 10, ProviderId::groq, QStringLiteral("m"), 3, 0.2, 7);
        entry.historyId = QStringLiteral("gone");
        await(f.history->saveAnalyticsEntry(entry));
        const Tag t = await(f.history->createTag(QStringLiteral("t")));
        await(f.history->addTagToVersion(QStringLiteral("gone"), VersionType::main, t.id));
        await(f.history->addTagToVersion(QStringLiteral("g1"), VersionType::revision, t.id));

        // One delete on the history table sets off both rules: the revisions of "gone" are deleted
        // by CASCADE, and the metered call stays with its historyId cleared.
        await(f.history->deleteHistoryItem(QStringLiteral("gone")));
        QCOMPARE(f.host->count(QStringLiteral("revisions WHERE historyId = 'gone'")), 0);
        const QList<AnalyticsEntry> calls = await(f.history->getAnalytics());
        QCOMPARE(calls.size(), 1);
        QVERIFY(!calls[0].historyId);
        // Links name versions without a foreign key, so they outlive them.
        QCOMPARE(await(f.history->getVersionsByTag(t.id)).size(), 2);

        // Removes one revision and not its chat: "stays" has to remain listed with an empty
        // revision list.
        await(f.history->deleteRevision(QStringLiteral("s1")));
        const QList<HistoryItem> chats = await(f.history->getAllHistory());
        QCOMPARE(chats.size(), 1);
        QVERIFY(chats[0].revisions.isEmpty());

        await(f.history->clearAllHistory());
        QVERIFY(await(f.history->getAllHistory()).isEmpty());
        QCOMPARE(f.host->count(QStringLiteral("revisions")), 0);
        // Clearing the history leaves the folders in place, the default one included.
        QCOMPARE(await(f.history->getAllFolders()).size(), 1);
    }

    void aRevisionNeedsItsChat() {
        Fixture f;
        // Foreign keys are off in SQLite unless a connection enables them, so this error also
        // shows that they are enforced on the one the history uses.
        QCOMPARE(
            errorOf(f.history->saveRevision(QStringLiteral("nobody"),
                                            revision(QStringLiteral("r"), 1, QStringLiteral("x")))),
            QStringLiteral("FOREIGN KEY constraint failed"));
        await(f.history->saveHistoryItem(chat(QStringLiteral("c"), 1)));
        Revision r = revision(QStringLiteral("r"), 2, QStringLiteral("x"));
        await(f.history->saveRevision(QStringLiteral("c"), r));
        r.content = QStringLiteral("edited");
        // The second save has the same id and content that differs, so it has to replace the row.
        // A plain insert would fail on the primary key.
        await(f.history->saveRevision(QStringLiteral("c"), r));
        QCOMPARE(await(f.history->getAllHistory()).at(0).revisions, QList<Revision>{r});
    }

    void aFailedSaveLeavesTheChatAsItWas() {
        Fixture f;
        const HistoryItem saved = chat(QStringLiteral("c"), 10,
                                       {revision(QStringLiteral("r1"), 11, QStringLiteral("one")),
                                        revision(QStringLiteral("r2"), 12, QStringLiteral("two"))});
        await(f.history->saveHistoryItem(saved));
        // The query returns one row with one column, so its value is taken by position without
        // relying on the column's name.
        const auto pages = f.host->select(QStringLiteral("PRAGMA page_count"));
        const qint64 pageCount = std::get<std::int64_t>(pages.at(0).begin()->second);
        // Leaves room for a single additional page, so that a larger write fails as if the disk
        // were full. The setting belongs to the connection and is not stored in the file.
        f.host->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pageCount + 1));

        HistoryItem renamed = saved;
        renamed.title = QStringLiteral("Renamed");
        // At SQLite's default page size of 4096 bytes, 40000 characters need about ten pages where
        // one is allowed. The long text sits in the last revision, so the chat row, which must
        // exist before its revisions, has already been replaced when the failure comes.
        renamed.revisions[1].content = QString(40000, QLatin1Char('w'));
        QCOMPARE(errorOf(f.history->saveHistoryItem(renamed)),
                 QStringLiteral("database or disk is full"));
        // Title and both revisions have to be the old ones, which holds only if the whole save is
        // undone together. A partial save would show the new title or a missing revision.
        QCOMPARE(await(f.history->getAllHistory()), QList<HistoryItem>{saved});
    }

    // --- folders ---

    void foldersAreCreatedRenamedListedAndDeleted() {
        Fixture f;
        const Folder work = await(f.history->createFolder(QStringLiteral("Work")));
        const Folder archive = await(f.history->createFolder(QStringLiteral("Archive")));
        QCOMPARE(work.id.size(), 36);
        QVERIFY(!work.isDefault);
        // Three folders with the default one, which comes first whatever its name. The others
        // follow by name, so Archive precedes Work although it was created later.
        QList<Folder> folders = await(f.history->getAllFolders());
        QCOMPARE(folders.size(), 3);
        QCOMPARE(folders[0].id, QString(defaultFolderId));
        QCOMPARE(folders[1], archive);
        QCOMPARE(folders[2], work);

        // The new name moves the folder ahead of Archive, from index 2 to index 1, while its id
        // stays, so what refers to it is not affected.
        await(f.history->renameFolder(work.id, QStringLiteral("Alpha")));
        folders = await(f.history->getAllFolders());
        QCOMPARE(folders[1].name, QStringLiteral("Alpha"));
        QCOMPARE(folders[1].id, work.id);

        HistoryItem item = chat(QStringLiteral("c"), 1);
        item.folderId = work.id;
        await(f.history->saveHistoryItem(item));
        Skill s = skill(QStringLiteral("skill-1"), 1);
        s.folderId = work.id;
        await(f.history->saveSkill(s));
        QCOMPARE(await(f.history->getHistoryCountInFolder(work.id)), 1);

        // Chats and skills of the folder are kept and lose their folder through SET NULL. They do
        // not move to the default folder.
        await(f.history->deleteFolder(work.id));
        QVERIFY(!await(f.history->getAllHistory()).at(0).folderId);
        QVERIFY(!await(f.history->getAllSkills()).at(0).folderId);
        QCOMPARE(await(f.history->getAllFolders()).size(), 2);
        // Deleting an id that does not exist is no error and changes nothing.
        await(f.history->deleteFolder(QStringLiteral("unknown")));
        QCOMPARE(await(f.history->getAllFolders()).size(), 2);
    }

    void theDefaultFolderCannotBeDeleted() {
        Fixture f;
        // The rule is checked by HistoryDatabase itself: no constraint in the schema would stop
        // the deletion, and SET NULL would silently take all chats out of the folder.
        QCOMPARE(errorOf(f.history->deleteFolder(QString(defaultFolderId))),
                 QStringLiteral("Cannot delete the default folder"));
        QCOMPARE(await(f.history->getAllFolders()).size(), 1);
    }

    // --- templates ---

    void templatesRoundTrip() {
        Fixture f;
        // The fields are given by position: id, name, content, description, the default flag and
        // category. This template has neither description nor category, so both have to come back
        // absent instead of empty.
        SystemPrompt plain{QStringLiteral("u1"),
                           QStringLiteral("Zeta"),
                           QStringLiteral("Be terse."),
                           std::nullopt,
                           false,
                           std::nullopt};
        SystemPrompt full{QStringLiteral("u2"),
                          QStringLiteral("Alpha"),
                          QStringLiteral("Be kind."),
                          QStringLiteral("**Best for:** people"),
                          true,
                          QStringLiteral("code")};
        await(f.history->saveSystemPrompt(plain));
        await(f.history->saveSystemPrompt(full));
        // full was saved second and is expected first, so the order of saving does not decide the
        // order of the list.
        QCOMPARE(await(f.history->getAllSystemPrompts()), (QList<SystemPrompt>{full, plain}));
        plain.content = QStringLiteral("Be very terse.");
        // Saving under an existing id replaces the template, so after the deletion a single one is
        // left, with the new text.
        await(f.history->saveSystemPrompt(plain));
        await(f.history->deleteSystemPrompt(full.id));
        QCOMPARE(await(f.history->getAllSystemPrompts()), QList<SystemPrompt>{plain});
    }

    // --- metered calls ---

    void analyticsBoundsAreInclusive_data() {
        // -1: no bound.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QStringList>("ids");
        // The calls are at 100 (a), 200 (b) and 300 (c), and results come newest first. The row
        // "between" uses 101 and 299, one unit inside the outer calls, and so leaves just b.
        QTest::newRow("all") << qint64(-1) << qint64(-1) << QStringList{"c", "b", "a"};
        QTest::newRow("from") << qint64(200) << qint64(-1) << QStringList{"c", "b"};
        QTest::newRow("until") << qint64(-1) << qint64(200) << QStringList{"b", "a"};
        QTest::newRow("one instant") << qint64(200) << qint64(200) << QStringList{"b"};
        QTest::newRow("between") << qint64(101) << qint64(299) << QStringList{"b"};
        QTest::newRow("empty") << qint64(301) << qint64(-1) << QStringList{};
    }

    void analyticsBoundsAreInclusive() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QStringList, ids);
        // Turns the marker -1 into an absent bound, which the methods take as unlimited on that
        // side.
        const auto bound = [](qint64 value) {
            return value < 0 ? std::nullopt : std::optional<qint64>(value);
        };
        Fixture f;
        // Stored as a, c, b, so neither the order of insertion nor its reverse gives the expected
        // c, b, a.
        const std::pair<const char *, qint64> saved[] = {{"a", 100}, {"c", 300}, {"b", 200}};
        for (const auto &[id, at] : saved)
            await(f.history->saveAnalyticsEntry(call(
                QString::fromLatin1(id), at, ProviderId::openai, QStringLiteral("m"), 1, 1.0, 1)));
        QStringList got;
        for (const AnalyticsEntry &entry : await(f.history->getAnalytics(bound(start), bound(end))))
            got.append(entry.id);
        QCOMPARE(got, ids);
        // The summary takes the same two bounds and has to include exactly the calls that the list
        // returned.
        QCOMPARE(await(f.history->getAnalyticsSummary(bound(start), bound(end))).totalCalls,
                 ids.size());
    }

    void analyticsEntriesRoundTripAndOldOnesGo() {
        Fixture f;
        await(f.history->saveHistoryItem(chat(QStringLiteral("c"), 1)));
        AnalyticsEntry full = call(QStringLiteral("full"), 500, ProviderId::anthropic,
                                   QStringLiteral("claude"), 30, 0.000123, 250);
        full.historyId = QStringLiteral("c");
        const AnalyticsEntry bare = call(QStringLiteral("bare"), 100, ProviderId::ollama,
                                         QStringLiteral("llama3"), std::nullopt, std::nullopt, 9);
        await(f.history->saveAnalyticsEntry(full));
        await(f.history->saveAnalyticsEntry(bare));
        // The entry without tokens and cost has to come back with both absent. Reading NULL as 0
        // would turn an unknown price into a free call.
        QCOMPARE(await(f.history->getAnalytics()), (QList<AnalyticsEntry>{full, bare}));
        // Metered calls are inserted and not replaced, so saving an id twice is an error here,
        // unlike for chats, revisions and templates.
        QVERIFY(errorOf(f.history->saveAnalyticsEntry(full)).contains(QStringLiteral("UNIQUE")));

        // The limit itself is kept: the call at exactly 500 stays and the one at 100 goes.
        await(f.history->deleteOldAnalytics(500));
        QCOMPARE(await(f.history->getAnalytics()), QList<AnalyticsEntry>{full});
    }

    void analyticsSummary() {
        Fixture f;
        // With no calls the summary equals a default one, so the average must not come from
        // dividing by zero.
        QCOMPARE(await(f.history->getAnalyticsSummary()), AnalyticsSummary{});

        // Saved out of order: the summary reads newest first.
        await(f.history->saveAnalyticsEntry(call(QStringLiteral("3"), 100, ProviderId::openai,
                                                 QStringLiteral("gpt-4o-mini"), 5, 0.25, 101)));
        await(f.history->saveAnalyticsEntry(call(QStringLiteral("1"), 300, ProviderId::openai,
                                                 QStringLiteral("gpt-4o"), 10, 0.5, 100)));
        await(f.history->saveAnalyticsEntry(call(QStringLiteral("2"), 200, ProviderId::anthropic,
                                                 QStringLiteral("claude"), std::nullopt,
                                                 std::nullopt, 200)));
        AnalyticsSummary expected;
        expected.totalCalls = 3;
        // The call with 10 tokens gives 5 and 5, the one with 5 gives 2 and 3, and the one without
        // a total adds nothing. That makes 7 for input and 8 for output, 15 together.
        expected.inputTokens = 5 + 2;
        expected.outputTokens = 5 + 3;
        expected.totalTokens = 15;
        expected.totalCost = 0.5 + 0.25;
        // Durations of 101, 100 and 200 make 401 over three calls. The call without tokens or
        // price still counts here.
        expected.avgDuration = 401.0 / 3.0;
        expected.unpricedCalls = 1;
        // The numbers are calls, tokens, cost and unpriced calls. Groups are ordered by their
        // newest call: openai has one at 300 and anthropic its only one at 200. The models follow
        // the same rule, with 300, 200 and 100.
        expected.byProvider = {{QStringLiteral("openai"), {2, 15, 0.75, 0}},
                               {QStringLiteral("anthropic"), {1, 0, 0, 1}}};
        expected.byModel = {{QStringLiteral("gpt-4o"), {1, 10, 0.5, 0}},
                            {QStringLiteral("claude"), {1, 0, 0, 1}},
                            {QStringLiteral("gpt-4o-mini"), {1, 5, 0.25, 0}}};
        // The three calls lie a few hundred milliseconds after the epoch, so they share one day.
        // Its date is taken in local time, since in zones west of Greenwich it is the day before.
        expected.daily = {{QDateTime::fromMSecsSinceEpoch(100).date(), {3, 15, 0.75, 1}}};
        QCOMPARE(await(f.history->getAnalyticsSummary()), expected);
    }

    // Rows that older releases stored as the provider sent them: counts no call can have are
    // unknown, costs that are not numbers are unpriced, and no sum wraps around.
    void analyticsSummaryOfImplausibleRows() {
        Fixture f;
        // This is 2^53 - 1, the largest count that the summary still takes as plausible in this
        // test.
        const qint64 largest = (qint64(1) << 53) - 1;
        const qint64 at = QDateTime(QDate(2026, 5, 1), QTime(12, 0)).toMSecsSinceEpoch();
        const auto save = [&](const char *id, std::optional<qint64> total,
                              std::optional<double> cost) {
            await(
                f.history->saveAnalyticsEntry(call(QString::fromLatin1(id), at, ProviderId::openai,
                                                   QStringLiteral("m"), total, cost, 1)));
        };
        // A count and a cost are judged separately. This row has an impossible count but a valid
        // cost of 1.0, which is added to the total; the next row has neither.
        save("negative", -323372036854776297, 1.0);
        save("beyond", std::numeric_limits<qint64>::max(), -5.0);
        save("plausible-1", largest, std::numeric_limits<double>::infinity());
        save("plausible-2", largest, 0.5);
        const AnalyticsSummary summary = await(f.history->getAnalyticsSummary());
        QCOMPARE(summary.totalCalls, 4);
        QCOMPARE(summary.totalTokens, 2 * largest);
        QVERIFY(summary.inputTokens >= 0 && summary.outputTokens >= 0);
        // 1.0 from the first row and 0.5 from the last. The negative and the infinite cost are the
        // two unpriced calls, and all four rows still count as calls.
        QCOMPARE(summary.totalCost, 1.5);
        QCOMPARE(summary.unpricedCalls, 2);
        QCOMPARE(summary.byModel.first().usage.tokens, 2 * largest);

        // Thousands of the largest counts saturate instead of wrapping to a negative sum.
        AnalyticsSummaryBuilder builder;
        AnalyticsSummaryBuilder::Call each;
        each.provider = "openai";
        each.model = "m";
        each.inputTokens = largest;
        each.outputTokens = largest;
        each.totalTokens = largest;
        each.timestamp = at;
        // The builder is fed directly, which spares storing 2048 rows. 1024 times 2^53 - 1 is 2^63
        // - 1024 and still fits, so the sum passes the limit at the 1025th call, and the remaining
        // ones have to leave it there.
        for (int i = 0; i < 2048; ++i)
            builder.add(each);
        const AnalyticsSummary saturated = builder.finish();
        QCOMPARE(saturated.totalTokens, std::numeric_limits<qint64>::max());
        QCOMPARE(saturated.inputTokens, std::numeric_limits<qint64>::max());
        QCOMPARE(saturated.daily.first().usage.tokens, std::numeric_limits<qint64>::max());
    }

    // Calls fall into the local day they were made on, split exactly at local midnight; keys
    // whose newest calls share a time list the later-stored one first.
    void analyticsSummaryDaysAndTies() {
        Fixture f;
        const QDate day(2026, 3, 29);
        // Asks for the first instant of the day in local time. Counting in steps of 24 hours could
        // miss it when the clocks change.
        const qint64 midnight = day.startOfDay().toMSecsSinceEpoch();
        const auto save = [&](const char *id, qint64 at, const char *model, double cost) {
            await(f.history->saveAnalyticsEntry(call(QString::fromLatin1(id), at, ProviderId::groq,
                                                     QString::fromLatin1(model), 10, cost, 1)));
        };
        // One millisecond before midnight belongs to the previous day, and the next call, at
        // midnight itself, to the new one.
        save("late", midnight - 1, "a", 0.25);
        save("first-of-day", midnight, "b", 0.5);
        save("tie-1", midnight + 3'600'000, "c", 1);
        save("tie-2", midnight + 3'600'000, "d", 1);
        const AnalyticsSummary summary = await(f.history->getAnalyticsSummary());
        // Days are listed oldest first, unlike the models below. The second day holds three calls
        // of 10 tokens with costs of 0.5, 1 and 1, which makes 30 tokens and 2.5.
        QCOMPARE(summary.daily, (QList<AnalyticsDay>{{day.addDays(-1), {1, 10, 0.25, 0}},
                                                     {day, {3, 30, 2.5, 0}}}));
        QStringList models;
        for (const AnalyticsGroup &group : summary.byModel)
            models << group.key;
        // c and d have the same time, and d was stored later, so it leads. b and a follow by age.
        QCOMPARE(models, (QStringList{"d", "c", "b", "a"}));

        // A start bound on local midnight leaves the day before out.
        QCOMPARE(await(f.history->getAnalyticsSummary(midnight)).daily.size(), 1);
    }

    // --- tags ---

    void tagsAndTheirLinks() {
        Fixture f;
        const Tag zulu =
            await(f.history->createTag(QStringLiteral("zulu"), QStringLiteral("#123456")));
        const Tag alpha = await(f.history->createTag(QStringLiteral("alpha")));
        QVERIFY(!alpha.color);
        QVERIFY(errorOf(f.history->createTag(QStringLiteral("alpha")))
                    .contains(QStringLiteral("UNIQUE constraint failed: tags.name")));
        // Listed by name, although zulu was created first. The refused second alpha has left no
        // row behind.
        QCOMPARE(await(f.history->getAllTags()), (QList<Tag>{alpha, zulu}));

        // The second round repeats both links. The UNIQUE constraint allows one row for a version,
        // type and tag, and the repetition has to pass without an error; the single link found
        // below confirms it.
        for (int i = 0; i < 2; ++i) {
            await(f.history->addTagToVersion(QStringLiteral("v"), VersionType::revision, zulu.id));
            await(f.history->addTagToVersion(QStringLiteral("v"), VersionType::revision, alpha.id));
        }
        QCOMPARE(await(f.history->getTagsForVersion(QStringLiteral("v"), VersionType::revision)),
                 (QList<Tag>{alpha, zulu}));
        // The id is the same but the type differs, so nothing is found: a version is identified by
        // both together.
        QVERIFY(
            await(f.history->getTagsForVersion(QStringLiteral("v"), VersionType::main)).isEmpty());
        const QList<VersionTag> links = await(f.history->getVersionsByTag(zulu.id));
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].versionId, QStringLiteral("v"));
        QCOMPARE(links[0].versionType, VersionType::revision);
        QCOMPARE(links[0].tagId, zulu.id);

        await(f.history->removeTagFromVersion(QStringLiteral("v"), VersionType::revision, zulu.id));
        QCOMPARE(await(f.history->getTagsForVersion(QStringLiteral("v"), VersionType::revision)),
                 QList<Tag>{alpha});

        await(f.history->saveHistoryItem(chat(QStringLiteral("c"), 1)));
        await(f.history->addTagToVersion(QStringLiteral("c"), VersionType::main, alpha.id));
        // The links go with the tag through CASCADE. The chat itself stays and reads with an
        // absent tag list.
        await(f.history->deleteTag(alpha.id));
        QCOMPARE(f.host->count(QStringLiteral("version_tags")), 0);
        QVERIFY(!await(f.history->getAllHistory()).at(0).tags);
        // The version may be any id, as "v" above shows, but the tag has to exist because it is
        // the one column with a foreign key.
        QVERIFY(errorOf(f.history->addTagToVersion(QStringLiteral("c"), VersionType::main,
                                                   QStringLiteral("no-such-tag")))
                    .contains(QStringLiteral("FOREIGN KEY")));
    }

    void versionsByTagNewestFirst() {
        Fixture f;
        const Tag t = await(f.history->createTag(QStringLiteral("t")));
        await(f.history->getDb());
        const std::pair<const char *, qint64> links[] = {{"l1", 10}, {"l3", 30}, {"l2", 20}};
        // Written by hand because addTagToVersion takes no time. With chosen values of 10, 30 and
        // 20, stored out of order, the expected order depends on createdAt alone.
        for (const auto &[id, at] : links)
            f.host->execute(
                QStringLiteral("INSERT INTO version_tags VALUES ($1, $2, 'skill', $3, $4)"),
                {QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral("-v"), t.id,
                 integer(at)});
        QStringList order;
        for (const VersionTag &link : await(f.history->getVersionsByTag(t.id)))
            order.append(link.id);
        QCOMPARE(order, (QStringList{"l3", "l2", "l1"}));
    }

    // --- skills ---

    void skillsRoundTripWithTagsAndUpdates() {
        Fixture f;
        Skill first = skill(QStringLiteral("skill-1-aaaaaa"), 100);
        Skill second = skill(QStringLiteral("skill-2-bbbbbb"), 200);
        // A second version that names the first as its parent, with two frameworks, so that
        // number, link and list all have to survive the round trip.
        second.version = 2;
        second.parentId = first.id;
        second.frameworks = {QStringLiteral("claude-code"), QStringLiteral("cursor")};
        await(f.history->saveSkill(first));
        await(f.history->saveSkill(second));
        const Tag t = await(f.history->createTag(QStringLiteral("t")));
        await(f.history->addTagToVersion(first.id, VersionType::skill, t.id));
        first.tags = {t};
        // Newest first, so the skill at 100 stands at index 1. The reads below rely on that
        // position for the first skill.
        QCOMPARE(await(f.history->getAllSkills()), (QList<Skill>{second, first}));

        await(f.history->updateSkillBookmark(first.id, true));
        Skill read = await(f.history->getAllSkills()).at(1);
        QVERIFY(read.isBookmarked);
        QVERIFY(read.bookmarkedAt &&
                qAbs(*read.bookmarkedAt - QDateTime::currentMSecsSinceEpoch()) < 60000);
        // Removing the bookmark also clears its time, so an old time cannot linger beside a flag
        // that is off.
        await(f.history->updateSkillBookmark(first.id, false));
        read = await(f.history->getAllSkills()).at(1);
        QVERIFY(!read.isBookmarked);
        QVERIFY(!read.bookmarkedAt);

        await(f.history->moveSkillToFolder(first.id, QString(defaultFolderId)));
        QCOMPARE(await(f.history->getAllSkills()).at(1).folderId,
                 std::optional<QString>(QString(defaultFolderId)));
        // An absent folder takes the skill out of any folder, which is not the same as moving it
        // to the default one.
        await(f.history->moveSkillToFolder(first.id, std::nullopt));
        QVERIFY(!await(f.history->getAllSkills()).at(1).folderId);

        await(f.history->deleteSkill(first.id));
        QCOMPARE(await(f.history->getAllSkills()), QList<Skill>{second});
        // The link to the deleted skill is still there, since version_tags has no foreign key to
        // the skills table.
        QCOMPARE(f.host->count(QStringLiteral("version_tags")), 1);
    }

    // --- faults ---

    void aFileThatIsNotADatabaseFailsEveryCallAndIsKept() {
        TempDataDir dir;
        const QString path = dir.paths().databaseFile();
        // 18 bytes repeated 300 times make 5400, more than the 100-byte header of a SQLite file.
        // The content is therefore examined and refused; an empty file would have been accepted as
        // a new database.
        const QByteArray bytes = QByteArray("not sqlite at all\n").repeated(300);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        Host host(path);
        HistoryDatabase history(host.services());
        QCOMPARE(errorOf(history.getAllHistory()), QStringLiteral("file is not a database"));
        // The second call has to report the same error as the first. A failed opening must not
        // leave a state in which later calls appear to succeed or fail for another reason.
        QCOMPARE(errorOf(history.saveHistoryItem(chat(QStringLiteral("c"), 1))),
                 QStringLiteral("file is not a database"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content has to be byte for byte the same, so the failed opening neither overwrites
        // nor replaces the user's file.
        QCOMPARE(file.readAll(), bytes);
    }

    void aReadOnlyDatabaseStillLoads() {
        Fixture f;
        const HistoryItem item =
            chat(QStringLiteral("c"), 1, {revision(QStringLiteral("r"), 2, QStringLiteral("x"))});
        await(f.history->saveHistoryItem(item));
        // Closes the database before its permissions change, because a connection that is already
        // open would keep its right to write. The history goes first, since it points into the
        // host.
        f.history.reset();
        f.host.reset();
        const QString path = f.dir.paths().databaseFile();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));

        // A privileged process may ignore permission bits and could still write to the file. This
        // has to be in force before the host below opens it, or the expected write error would not
        // come.
        WithoutPermissionOverride asUser;
        QVERIFY(asUser.isValid());
        Host host(path);
        HistoryDatabase history(host.services());
        // The opening normally creates tables and adds columns. Here it finds everything in place,
        // and being unable to write must not keep the chats from being read.
        QCOMPARE(await(history.getAllHistory()), QList<HistoryItem>{item});
        QCOMPARE(await(history.getAllFolders()).size(), 1);
        // Writes fail with SQLite's own message instead of being dropped silently, so the caller
        // learns that the chat is still stored.
        QCOMPARE(errorOf(history.deleteHistoryItem(QStringLiteral("c"))),
                 QStringLiteral("attempt to write a readonly database"));
    }
};

// Runs the tests with a QCoreApplication and no graphical one, so they also work without a
// display.
QTEST_GUILESS_MAIN(TestHistoryDatabase)
#include "tst_historydatabase.moc"

/*
 * Exercises the SQLite service on real files in temporary folders. Calls on the service return
 * tasks; await() gives their result and errorOf() the message of their failure, while the work
 * itself runs on the service's own database thread in the order it was queued. The tests cover
 * value types and parameter binding, transactions and shutdown, and then files that are foreign,
 * read-only, full or locked. Each test has its own folder and service, so they share no state.
 */
#include "awaittask.h"
#include "tempdatadir.h"
#include "withoutpermissionoverride.h"

#include "host/error.h"
#include "host/sqlite/sqlitedatabaseservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <vector>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A file that cannot be opened reads as empty, so compare the result with known content that is
// not empty.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces existing content, and succeeds only if all bytes were accepted.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// qint64 and std::int64_t can be different C++ types of the same width; the cast names the one
// that SqlValue holds.
SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

// The table text is joined into the SQL unchanged, so a caller can add a condition, as in "v WHERE
// value IS NULL".
qint64 countRows(DatabaseService &db, const QString &table) {
    const auto rows = await(db.select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table, {}));
    return std::get<std::int64_t>(rows.at(0).at(QStringLiteral("n")));
}

// A second connection to the same file, as another process would hold it.
class RawConnection {
public:
    explicit RawConnection(const QString &path) {
        // Opened without the create flag, so the database file must already exist.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    // SQLite hands out a handle even when most opens fail, and closing a null handle does nothing,
    // so this needs no check.
    ~RawConnection() { sqlite3_close_v2(m_db); }
    // A copy would close the same handle twice.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // Returns SQLite's result code. No busy timeout is set on this connection, so a lock conflict
    // comes back at once.
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

class TestSqliteDatabaseService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensTheFileOnFirstUseAndCreatesItsFolder() {
        TempDataDir dir;
        const QString path = dir.path() + QStringLiteral("/nested/quilltide.db");
        SqliteDatabaseService db(path);
        // Constructing the service must not touch the disk; even the folder is still absent.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));

        await(db.execute(QStringLiteral("CREATE TABLE t (x)"), {}));
        QVERIFY(QFileInfo::exists(path));
    }

    void connectionIsConfiguredForDurabilityAndForeignKeys() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        auto pragma = [&](const char *name) {
            const auto rows = await(db.select(QStringLiteral("PRAGMA ") + QLatin1String(name), {}));
            return rows.at(0).begin()->second;
        };
        QCOMPARE(pragma("foreign_keys"), SqlValue(integer(1)));
        QCOMPARE(pragma("journal_mode"), SqlValue(QStringLiteral("wal")));
        QCOMPARE(pragma("synchronous"), SqlValue(integer(2))); // FULL
    }

    void valuesRoundTripWithTheirTypes() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        // The value column has no declared type, so SQLite stores what was bound without
        // converting it; a declared type could turn one kind into another.
        await(db.execute(QStringLiteral("CREATE TABLE v (id INTEGER PRIMARY KEY, value)"), {}));

        // The embedded NUL catches code that takes text as a C string: it would come back as "a"
        // instead of three characters.
        const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
        const QList<SqlValue> values{
            SqlValue(),
            integer(std::numeric_limits<qint64>::min()),
            integer(std::numeric_limits<qint64>::max()),
            SqlValue(0.1),
            SqlValue(QString()),
            SqlValue(QStringLiteral("Grüße, 世界 🙂 \"quoted\" 'single'")),
            SqlValue(withNul),
        };
        // Ids are given explicitly as 10 to 16, so the expected lastInsertId is known and differs
        // from a plain row count.
        for (qsizetype i = 0; i < values.size(); ++i) {
            const auto written =
                await(db.execute(QStringLiteral("INSERT INTO v (id, value) VALUES ($1, $2)"),
                                 {integer(i + 10), values[i]}));
            QCOMPARE(written.rowsAffected, 1);
            QCOMPARE(written.lastInsertId, i + 10);
        }
        const auto rows =
            await(db.select(QStringLiteral("SELECT value, id FROM v ORDER BY id"), {}));
        QCOMPARE(rows.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            QCOMPARE(rows[i].at(QStringLiteral("value")), values[i]);
            QCOMPARE(rows[i].at(QStringLiteral("id")), SqlValue(integer(i + 10)));
        }
        // Empty text is text, not NULL.
        QCOMPARE(countRows(db, QStringLiteral("v WHERE value IS NULL")), 1);

        const auto updated = await(
            db.execute(QStringLiteral("UPDATE v SET value = 1 WHERE id >= $1"), {integer(12)}));
        // Ids 12 to 16 match, which is five of the seven rows.
        QCOMPARE(updated.rowsAffected, 5);
    }

    void parametersAreBoundByTheirNumber() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        // SQLite treats $1 and $2 as names and numbers them by first appearance, so here $2 has
        // index 1. Binding values by that index would give b the text "one"; the service has to go
        // by the number in the name.
        const auto rows = await(db.select(QStringLiteral("SELECT $2 AS b, $1 AS a, $2 || $1 AS ba"),
                                          {QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(rows.at(0).at(QStringLiteral("a")), SqlValue(QStringLiteral("one")));
        QCOMPARE(rows.at(0).at(QStringLiteral("b")), SqlValue(QStringLiteral("two")));
        QCOMPARE(rows.at(0).at(QStringLiteral("ba")), SqlValue(QStringLiteral("twoone")));
    }

    // The messages are fragments that must occur in the error, not complete texts.
    void refusedStatements_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("valueCount");
        QTest::addColumn<QString>("message");
        QTest::newRow("too few values") << "SELECT $1, $2" << 1 << "takes 2 values but 1";
        QTest::newRow("too many values") << "SELECT $1" << 2 << "takes 1 values but 2";
        // One value is supplied here and in the next row, so the count fits and the kind of
        // parameter is what gets refused.
        QTest::newRow("named parameter") << "SELECT :name" << 1 << "Unsupported SQL parameter";
        QTest::newRow("anonymous parameter") << "SELECT ?" << 1 << "Unsupported SQL parameter";
        QTest::newRow("two statements") << "SELECT 1; DROP TABLE t" << 0 << "more than one";
        QTest::newRow("syntax") << "SELEC 1" << 0 << "syntax error";
        QTest::newRow("no table") << "SELECT * FROM missing" << 0 << "no such table: missing";
    }

    void refusedStatements() {
        QFETCH(QString, sql);
        QFETCH(int, valueCount);
        QFETCH(QString, message);
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        // The table has to exist, or the DROP TABLE in the "two statements" row would have nothing
        // to remove and the final count would prove nothing.
        await(db.execute(QStringLiteral("CREATE TABLE t (x)"), {}));
        const QList<SqlValue> values(valueCount, SqlValue(integer(1)));
        const QString error = errorOf(db.execute(sql, values));
        QVERIFY2(error.contains(message), qPrintable(error));
        // The table survives the refused second statement.
        QCOMPARE(countRows(db, QStringLiteral("t")), 0);
    }

    void jobsRunOneAtATimeOnTheDatabaseThreadInOrder() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        await(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)"), {}));

        // The inserts are queued without waiting, so all 40 can be outstanding when the jobs below
        // are added.
        std::vector<QCoro::Task<SqlWriteResult>> pending;
        for (int n = 0; n < 40; ++n)
            pending.push_back(
                db.execute(QStringLiteral("INSERT INTO t (n) VALUES ($1)"), {integer(n)}));
        // Shared with the job closures, which append on the database thread. No lock is needed:
        // the jobs run one after another, and the list is read here after all three were awaited.
        auto threads = std::make_shared<QList<QThread *>>();
        for (int i = 0; i < 3; ++i) {
            std::function<void(SqlSession &)> job = [threads](SqlSession &) {
                threads->append(QThread::currentThread());
            };
            await(db.run(std::move(job)));
        }
        for (auto &task : pending)
            await(std::move(task));

        QCOMPARE(threads->size(), 3);
        // The jobs ran on a thread other than the caller's, and the next two checks show it was
        // the same one each time.
        QVERIFY(threads->at(0) != QThread::currentThread());
        QCOMPARE(threads->at(1), threads->at(0));
        QCOMPARE(threads->at(2), threads->at(0));
        // Rowids grow in order of insertion, so reading 0 to 39 in this order shows that the
        // inserts kept their queue order.
        const auto rows = await(db.select(QStringLiteral("SELECT n FROM t ORDER BY rowid"), {}));
        QCOMPARE(rows.size(), 40);
        for (int n = 0; n < 40; ++n)
            QCOMPARE(rows[n].at(QStringLiteral("n")), SqlValue(integer(n)));
    }

    void jobFailuresReachTheCallerAndRollBack() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        await(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)"), {}));

        // The exception leaves the transaction after row 1 was inserted: the row is rolled back,
        // and the message travels on through the job to the awaiting caller.
        std::function<void(SqlSession &)> failing = [](SqlSession &session) {
            session.transaction([&] {
                session.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)"), {});
                throw Error(QStringLiteral("refused halfway"));
            });
        };
        QCOMPARE(errorOf(db.run(std::move(failing))), QStringLiteral("refused halfway"));

        // Standard exceptions of other types are passed on too, with their what() text as the
        // message.
        std::function<void(SqlSession &)> foreign = [](SqlSession &) {
            throw std::runtime_error("not an Error");
        };
        QCOMPARE(errorOf(db.run(std::move(foreign))), QStringLiteral("not an Error"));

        // A nested transaction that fails leaves the outer one's work in place.
        std::function<void(SqlSession &)> nested = [](SqlSession &session) {
            // The inner failure undoes row 3 alone. It is caught inside the outer transaction,
            // which then ends normally and commits row 2.
            session.transaction([&] {
                session.execute(QStringLiteral("INSERT INTO t (n) VALUES (2)"), {});
                try {
                    session.transaction([&] {
                        session.execute(QStringLiteral("INSERT INTO t (n) VALUES (3)"), {});
                        throw Error(QStringLiteral("inner"));
                    });
                } catch (const Error &) {
                }
            });
        };
        await(db.run(std::move(nested)));

        // A job that forgets its transaction fails, and leaves nothing behind for the next.
        std::function<void(SqlSession &)> leaky = [](SqlSession &session) {
            // BEGIN has no matching COMMIT, so the job returns with a transaction open. That is
            // reported as a failure and row 4 is discarded; otherwise later jobs would run inside
            // it.
            session.execute(QStringLiteral("BEGIN"), {});
            session.execute(QStringLiteral("INSERT INTO t (n) VALUES (4)"), {});
        };
        QVERIFY(errorOf(db.run(std::move(leaky))).contains(QStringLiteral("transaction")));

        const auto rows = await(db.select(QStringLiteral("SELECT n FROM t"), {}));
        // Of the rows 1, 2, 3 and 4 that were inserted, 2 alone was committed.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].at(QStringLiteral("n")), SqlValue(integer(2)));
    }

    void pendingWritesFinishBeforeShutdown() {
        TempDataDir dir;
        const QString path = dir.paths().databaseFile();
        // Declared outside the inner scope, so the tasks outlive the service and can still be
        // awaited after its destruction.
        std::vector<QCoro::Task<SqlWriteResult>> pending;
        {
            // The scope ends with up to 26 jobs unfinished. The destructor has to let them run
            // rather than drop them, which the count of 25 rows in the reopened file confirms.
            SqliteDatabaseService db(path);
            pending.push_back(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)"), {}));
            for (int n = 0; n < 25; ++n)
                pending.push_back(
                    db.execute(QStringLiteral("INSERT INTO t (n) VALUES ($1)"), {integer(n)}));
        }
        for (auto &task : pending)
            await(std::move(task));
        SqliteDatabaseService reopened(path);
        QCOMPARE(countRows(reopened, QStringLiteral("t")), 25);
    }

    void aFileThatIsNotADatabaseIsLeftAlone() {
        TempDataDir dir;
        const QString path = dir.paths().databaseFile();
        // Ordinary text, padded well past the 100 bytes of a SQLite header, stands for a user's
        // file that happens to have the database's name.
        QByteArray notes = "Shopping list\n- milk\n- bread\n";
        notes += QByteArray(5000, 'x');
        QVERIFY(writeFile(path, notes));

        SqliteDatabaseService db(path);
        // The second round checks that a failed open is not remembered as a usable connection:
        // writing and reading must fail the same way again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(errorOf(db.execute(QStringLiteral("CREATE TABLE t (x)"), {})),
                     QStringLiteral("file is not a database"));
            QCOMPARE(errorOf(db.select(QStringLiteral("SELECT 1"), {})),
                     QStringLiteral("file is not a database"));
        }
        // Neither attempt may alter the bytes, and the next check makes sure that no write-ahead
        // log was left beside the file.
        QCOMPARE(readFile(path), notes);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    }

    void aReadOnlyFileCanBeReadButNotWritten() {
        TempDataDir dir;
        const QString path = dir.paths().databaseFile();
        {
            // The service is closed before the permissions change. Closing the last connection
            // moves the write-ahead log into the main file, so the row can be read from there.
            SqliteDatabaseService db(path);
            await(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)"), {}));
            await(db.execute(QStringLiteral("INSERT INTO t (n) VALUES (7)"), {}));
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        const QByteArray before = readFile(path);

        // A privileged user can write despite the permission bits, so that override has to be off
        // before the service opens the file.
        WithoutPermissionOverride asUser;
        QVERIFY(asUser.isValid());
        SqliteDatabaseService db(path);
        const QString error =
            errorOf(db.execute(QStringLiteral("INSERT INTO t (n) VALUES (8)"), {}));
        QVERIFY2(error.contains(QStringLiteral("readonly")), qPrintable(error));
        QCOMPARE(countRows(db, QStringLiteral("t")), 1);
        // The refused write left the file byte for byte as it was.
        QCOMPARE(readFile(path), before);
    }

    void aFullDiskFailsTheWriteAndKeepsTheData() {
        TempDataDir dir;
        SqliteDatabaseService db(dir.paths().databaseFile());
        await(db.execute(QStringLiteral("CREATE TABLE t (text TEXT)"), {}));
        await(db.execute(QStringLiteral("INSERT INTO t (text) VALUES ('kept')"), {}));
        const auto pages = await(db.select(QStringLiteral("PRAGMA page_count"), {}));
        const qint64 pageCount = std::get<std::int64_t>(pages.at(0).begin()->second);
        await(db.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pageCount + 2), {}));

        // At SQLite's default page size of 4096 bytes this text needs about five pages, more than
        // the two that are left.
        const QString big(20000, QLatin1Char('z'));
        const QString error =
            errorOf(db.execute(QStringLiteral("INSERT INTO t (text) VALUES ($1)"), {big}));
        QCOMPARE(error, QStringLiteral("database or disk is full"));
        const auto rows = await(db.select(QStringLiteral("SELECT text FROM t"), {}));
        // The failed insert leaves no partial row behind.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].at(QStringLiteral("text")), SqlValue(QStringLiteral("kept")));
        // Small writes that fit still work.
        await(db.execute(QStringLiteral("UPDATE t SET text = 'still'"), {}));
    }

    void aLockedDatabaseFailsAfterTheBusyTimeout() {
        TempDataDir dir;
        const QString path = dir.paths().databaseFile();
        // A timeout of 150 ms keeps the wait for the lock short.
        SqliteDatabaseService db(path, 150);
        await(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)"), {}));

        RawConnection other(path);
        // BEGIN IMMEDIATE takes the write lock straight away, without having to write anything.
        QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        QCOMPARE(errorOf(db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)"), {})),
                 QStringLiteral("database is locked"));
        // Readers are not blocked by a writer in WAL mode.
        QCOMPARE(countRows(db, QStringLiteral("t")), 0);
        // Releases the lock; the same insert then succeeds on the service's existing connection,
        // so the earlier failure did no lasting harm to it.
        QCOMPARE(other.exec("COMMIT"), SQLITE_OK);

        await(db.execute(QStringLiteral("INSERT INTO t (n) VALUES (1)"), {}));
        QCOMPARE(countRows(db, QStringLiteral("t")), 1);
    }
};

// The service needs an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSqliteDatabaseService)
#include "tst_sqlitedatabaseservice.moc"

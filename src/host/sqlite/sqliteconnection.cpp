#include "host/sqlite/sqliteconnection.h"

#include "host/error.h"
#include "host/sqlite/sqlitestatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

namespace quilltide {

namespace {

// Enough for every statement text of the application; one-off texts beyond it are prepared
// and dropped.
constexpr std::size_t kStatementCacheSize = 96;

} // namespace

// A statement borrowed for one run: from the cache when it is free, otherwise (a query
// running inside another run of the same text) a private one. Rewinds it when returned.
class SqliteConnection::Lease {
public:
    Lease(SqliteStatement *cached, std::unique_ptr<SqliteStatement> owned)
        : m_owned(std::move(owned))
        , m_statement(cached ? cached : m_owned.get()) {
        m_statement->setInUse(true);
    }
    ~Lease() {
        if (m_statement) {
            m_statement->reset();
            m_statement->setInUse(false);
        }
    }
    Lease(Lease &&other) noexcept
        : m_owned(std::move(other.m_owned))
        , m_statement(std::exchange(other.m_statement, nullptr)) {}
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    Lease &operator=(Lease &&) = delete;

    SqliteStatement *operator->() const { return m_statement; }
    SqliteStatement &operator*() const { return *m_statement; }

private:
    std::unique_ptr<SqliteStatement> m_owned;
    SqliteStatement *m_statement;
};

SqliteConnection::SqliteConnection(QString path, int busyTimeoutMs)
    : m_path(std::move(path))
    , m_busyTimeoutMs(busyTimeoutMs) {}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::open() {
    if (m_db)
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Failed to create the folder %1").arg(folder));

    sqlite3 *db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw Error(message);
    }
    m_db = db;
    // SQLite gives its WAL and shared-memory files the database's mode: owner-only for all.
    if (struct stat status{};
        ::stat(QFile::encodeName(m_path).constData(), &status) == 0 && (status.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(m_path).constData(), status.st_mode & 07700);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    try {
        runPlain("PRAGMA foreign_keys = ON");
        // Reads the header, so a file that is not a database fails here, before anything
        // could write to it.
        runPlain("SELECT count(*) FROM sqlite_master");
        // WAL appends each commit and syncs it (synchronous FULL): a committed write survives
        // a crash of the process or of the machine, at one fsync per commit, and readers
        // never block the writer.
        if (sqlite3_db_readonly(m_db, "main") == 0)
            runPlain("PRAGMA journal_mode = WAL");
        runPlain("PRAGMA synchronous = FULL");
    } catch (const Error &) {
        close();
        throw;
    }
}

void SqliteConnection::close() {
    m_statements.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteConnection::rollBackOpenTransaction() {
    if (!m_db || sqlite3_get_autocommit(m_db))
        return false;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

void SqliteConnection::runPlain(const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text =
            message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw Error(text);
    }
}

SqliteConnection::Lease SqliteConnection::lease(const QString &sql) {
    if (!m_db)
        throw Error(QStringLiteral("The database is not open"));
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        if (!found->second->inUse())
            return Lease(found->second.get(), nullptr);
        return Lease(nullptr, SqliteStatement::prepare(m_db, sql, false));
    }
    if (m_statements.size() >= kStatementCacheSize)
        return Lease(nullptr, SqliteStatement::prepare(m_db, sql, false));
    auto prepared = SqliteStatement::prepare(m_db, sql, true);
    SqliteStatement *statement = prepared.get();
    m_statements.emplace(sql, std::move(prepared));
    return Lease(statement, nullptr);
}

SqlWriteResult SqliteConnection::execute(const QString &sql, const QList<SqlValue> &values) {
    Lease statement = lease(sql);
    statement->bind(values);
    while (statement->step()) {
        // Rows of a pragma or a RETURNING clause are not part of a write's answer.
    }
    SqlWriteResult result;
    if (!statement->isReadOnly())
        result.rowsAffected = sqlite3_changes64(m_db);
    result.lastInsertId = sqlite3_last_insert_rowid(m_db);
    return result;
}

QList<SqlRow> SqliteConnection::select(const QString &sql, const QList<SqlValue> &values) {
    Lease statement = lease(sql);
    statement->bind(values);
    QList<SqlRow> rows;
    QStringList names;
    while (statement->step()) {
        if (names.isEmpty()) {
            for (int column = 0; column < statement->columnCount(); ++column)
                names.append(statement->columnName(column));
        }
        SqlRow row;
        for (int column = 0; column < names.size(); ++column)
            row.insert_or_assign(names[column], statement->value(column));
        rows.append(std::move(row));
    }
    return rows;
}

void SqliteConnection::query(const QString &sql, const QList<SqlValue> &values,
                             const std::function<void(const SqlCursor &row)> &onRow) {
    Lease statement = lease(sql);
    statement->bind(values);
    while (statement->step())
        onRow(*statement);
}

void SqliteConnection::transaction(const std::function<void()> &work) {
    if (!m_db)
        throw Error(QStringLiteral("The database is not open"));
    const bool outermost = sqlite3_get_autocommit(m_db) != 0;
    // IMMEDIATE takes the write lock up front, so a busy database fails before any work.
    runPlain(outermost ? "BEGIN IMMEDIATE" : "SAVEPOINT quilltide_nested");
    auto rollBack = [this, outermost] {
        // Some failures (a full disk, I/O errors) roll the transaction back by themselves.
        if (sqlite3_get_autocommit(m_db))
            return;
        if (outermost) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(m_db, "ROLLBACK TO quilltide_nested; RELEASE quilltide_nested", nullptr,
                         nullptr, nullptr);
        }
    };
    try {
        work();
    } catch (...) {
        rollBack();
        throw;
    }
    try {
        runPlain(outermost ? "COMMIT" : "RELEASE quilltide_nested");
    } catch (...) {
        rollBack();
        throw;
    }
}

} // namespace quilltide

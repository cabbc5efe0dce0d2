#pragma once

#include "host/databaseservice.h"

#include <QString>

#include <memory>
#include <unordered_map>

struct sqlite3;

namespace quilltide {

class SqliteStatement;

// The one SQLite connection of the database thread: owns the handle, opens and configures the
// file on first use and keeps its prepared statements for reuse. Not thread-safe by design:
// only the database thread touches it.
class SqliteConnection final : public SqlSession {
public:
    SqliteConnection(QString path, int busyTimeoutMs);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens the file (creating its folder) unless open already. On failure the connection
    // stays closed, so the next call tries again, and Error carries SQLite's message.
    void open();
    bool isOpen() const { return m_db != nullptr; }
    void close();
    // Rolls back a transaction that a job left open; true when there was one.
    bool rollBackOpenTransaction();

    SqlWriteResult execute(const QString &sql, const QList<SqlValue> &values) override;
    QList<SqlRow> select(const QString &sql, const QList<SqlValue> &values) override;
    void query(const QString &sql, const QList<SqlValue> &values,
               const std::function<void(const SqlCursor &row)> &onRow) override;
    void transaction(const std::function<void()> &work) override;

private:
    class Lease;
    Lease lease(const QString &sql);
    void runPlain(const char *sql);

    QString m_path;
    int m_busyTimeoutMs;
    sqlite3 *m_db = nullptr;
    std::unordered_map<QString, std::unique_ptr<SqliteStatement>> m_statements;
};

} // namespace quilltide

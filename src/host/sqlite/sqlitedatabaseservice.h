#pragma once

#include "host/databaseservice.h"

#include <QThread>

#include <memory>

class QObject;

namespace quilltide {

class SqliteConnection;

// DatabaseService on SQLite: one dedicated thread owns the single connection, opens the file on
// the first job (not before) and runs the jobs one at a time in the order they were sent.
class SqliteDatabaseService final : public DatabaseService {
public:
    // How long a statement waits for another process's lock before failing.
    static constexpr int defaultBusyTimeoutMs = 5000;

    explicit SqliteDatabaseService(QString path, int busyTimeoutMs = defaultBusyTimeoutMs);
    // Finishes the jobs already sent, closes the connection and stops the thread.
    ~SqliteDatabaseService() override;
    SqliteDatabaseService(const SqliteDatabaseService &) = delete;
    SqliteDatabaseService &operator=(const SqliteDatabaseService &) = delete;

    const QString &path() const { return m_path; }

    QCoro::Task<SqlWriteResult> execute(QString sql, QList<SqlValue> values) override;
    QCoro::Task<QList<SqlRow>> select(QString sql, QList<SqlValue> values) override;
    QCoro::Task<> run(std::function<void(SqlSession &session)> job) override;

private:
    QString m_path;
    QThread m_thread;
    // Lives on the database thread; jobs are posted to it.
    QObject *m_context;
    // Touched only on the database thread.
    std::unique_ptr<SqliteConnection> m_connection;
};

} // namespace quilltide

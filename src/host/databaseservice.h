#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace quilltide {

// One SQL value: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, QString>;
// A result row keyed by column name.
using SqlRow = std::map<QString, SqlValue>;

struct SqlWriteResult {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// The current row of a query, read column by column without building a row map.
// Valid only inside the row callback of SqlSession::query.
class SqlCursor {
public:
    virtual ~SqlCursor() = default;

    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // -1 when the query has no such column.
    virtual int columnIndex(QStringView name) const = 0;

    virtual bool isNull(int column) const = 0;
    // SQLite's own conversions apply: text reads as the number it starts with, NULL as 0.
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    // NULL reads as empty text.
    virtual QString text(int column) const = 0;
    // The text as UTF-8 without a copy; valid until the cursor moves on.
    virtual QByteArrayView utf8(int column) const = 0;
    virtual SqlValue value(int column) const = 0;
};

// The connection as a job on the database thread sees it. Every call throws Error with
// SQLite's message when the statement fails.
class SqlSession {
public:
    virtual ~SqlSession() = default;

    virtual SqlWriteResult execute(const QString &sql, const QList<SqlValue> &values) = 0;
    virtual QList<SqlRow> select(const QString &sql, const QList<SqlValue> &values) = 0;
    // Hands every row to `onRow` in order; the statement is prepared once per connection.
    virtual void query(const QString &sql, const QList<SqlValue> &values,
                       const std::function<void(const SqlCursor &row)> &onRow) = 0;
    // Runs `work` so that all of its statements take effect together or not at all: an
    // exception from `work` or from the commit rolls them back and is passed on.
    virtual void transaction(const std::function<void()> &work) = 0;
};

// The SQLite database in the data folder; statements take numbered parameters "$1", "$2", ...
// and a single statement each. All work runs on one database thread, one job at a time in
// the order the calls were made; results resume on the caller's thread.
class DatabaseService {
public:
    virtual ~DatabaseService() = default;

    // Fails with Error carrying SQLite's message.
    virtual QCoro::Task<SqlWriteResult> execute(QString sql, QList<SqlValue> values) = 0;
    virtual QCoro::Task<QList<SqlRow>> select(QString sql, QList<SqlValue> values) = 0;
    // Runs `job` on the database thread, so a whole operation costs one trip there and back.
    // The job must not touch objects of the caller's thread. What it throws reaches the
    // caller as Error with the same message.
    virtual QCoro::Task<> run(std::function<void(SqlSession &session)> job) = 0;
};

// run() for a job that answers a value.
template <typename T>
QCoro::Task<T> runDatabaseJob(DatabaseService &database, std::function<T(SqlSession &)> job) {
    auto result = std::make_shared<std::optional<T>>();
    std::function<void(SqlSession &)> wrapped = [result, job = std::move(job)](SqlSession &s) {
        result->emplace(job(s));
    };
    co_await database.run(std::move(wrapped));
    co_return std::move(**result);
}

} // namespace quilltide

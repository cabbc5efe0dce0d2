#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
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

// The SQLite database in the data folder; statements take numbered parameters "$1", "$2", ...
class DatabaseService {
public:
    virtual ~DatabaseService() = default;

    // Fails with Error carrying SQLite's message.
    virtual QCoro::Task<SqlWriteResult> execute(QString sql, QList<SqlValue> values) = 0;
    virtual QCoro::Task<QList<SqlRow>> select(QString sql, QList<SqlValue> values) = 0;
};

} // namespace quilltide

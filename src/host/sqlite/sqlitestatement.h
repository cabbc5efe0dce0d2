#pragma once

#include "host/databaseservice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace quilltide {

// One prepared SQLite statement that owns its handle: binds the numbered parameters "$1",
// "$2", ... by number and steps through the rows. Used on the database thread only.
class SqliteStatement final : public SqlCursor {
public:
    // Throws Error when the text does not compile, holds more than one statement or uses
    // parameters other than numbered ones.
    static std::unique_ptr<SqliteStatement> prepare(sqlite3 *db, const QString &sql,
                                                    bool persistent);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Rewinds the statement and binds `values`; value i goes to parameter $(i+1). Throws
    // Error unless there is exactly one value per parameter number.
    void bind(const QList<SqlValue> &values);
    // True while a row is ready; throws Error with SQLite's message.
    bool step();
    // Ends the current run, so that no read snapshot or lock outlives it.
    void reset();

    // True for statements that cannot change the database (queries, most pragmas).
    bool isReadOnly() const;

    bool inUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }

    int columnCount() const override;
    QString columnName(int column) const override;
    int columnIndex(QStringView name) const override;
    bool isNull(int column) const override;
    std::int64_t integer(int column) const override;
    double real(int column) const override;
    QString text(int column) const override;
    QByteArrayView utf8(int column) const override;
    SqlValue value(int column) const override;

private:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *statement, QList<int> valueForParameter,
                    int valueCount);

    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    // For each SQL parameter slot (from 1), the index into the bound values.
    QList<int> m_valueForParameter;
    int m_valueCount;
    // Filled on first use after each rewind: a schema change may re-prepare "SELECT *".
    mutable QStringList m_columnNames;
    bool m_inUse = false;
};

} // namespace quilltide

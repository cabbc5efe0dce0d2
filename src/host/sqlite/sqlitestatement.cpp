/*
 * Compiles one SQL text into a statement handle, binds values to its numbered parameters and reads
 * the current row. prepare() works out once which value each SQLite slot takes, and bind() follows
 * that map for every run. A run goes through bind(), then step() until it returns false, then
 * reset(); the column accessors read the row that the last step() made ready. Column names are
 * cached until the next rewind.
 */
#include "host/sqlite/sqlitestatement.h"

#include "host/error.h"

#include <sqlite3.h>

namespace quilltide {

namespace {

QString lastError(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// "$3" or "?3" gives 3; anything else (named or anonymous parameters) gives 0.
int parameterNumber(const char *name) {
    if (!name || (name[0] != '$' && name[0] != '?') || name[1] == '\0')
        return 0;
    bool ok = false;
    // The whole rest must be a number: "$12" gives 12, while "$name" and "$1x" fail the conversion
    // and give 0.
    const int number = QByteArray(name + 1).toInt(&ok);
    return ok && number > 0 ? number : 0;
}

bool onlyWhitespace(const char *text) {
    for (; *text; ++text) {
        // The cast keeps bytes above 127 from turning into negative values.
        if (!QChar::isSpace(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(sqlite3 *db, const QString &sql,
                                                          bool persistent) {
    // The tail pointer set below points into this buffer, so the buffer has to live until the tail
    // has been checked.
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size() + 1),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw Error(lastError(db));
    }
    // Empty text, or text of comments alone, compiles without an error but yields no statement.
    if (!statement)
        throw Error(QStringLiteral("The SQL text holds no statement"));

    // A second statement would run unseen by the caller's parameters; refuse it.
    if (tail && !onlyWhitespace(tail)) {
        sqlite3_stmt *second = nullptr;
        // Compiling the rest tells a trailing comment, which gives neither a statement nor an
        // error, from further SQL. A rest that does not compile counts as a second statement too.
        const int secondRc = sqlite3_prepare_v2(db, tail, -1, &second, nullptr);
        const bool another = secondRc != SQLITE_OK || second != nullptr;
        sqlite3_finalize(second);
        if (another) {
            sqlite3_finalize(statement);
            throw Error(QStringLiteral("The SQL text holds more than one statement"));
        }
    }

    const int parameters = sqlite3_bind_parameter_count(statement);
    // Slots count from 1, so entry 0 stays unused. SQLite numbers "$" parameters by first
    // appearance: in "a = $2 AND b = $1", slot 1 is "$2" and takes values[1], and slot 2 is "$1"
    // and takes values[0].
    QList<int> valueForParameter(parameters + 1, -1);
    int valueCount = 0;
    for (int slot = 1; slot <= parameters; ++slot) {
        const char *name = sqlite3_bind_parameter_name(statement, slot);
        const int number = parameterNumber(name);
        // With "?3" alone SQLite also counts slots 1 and 2, which have no name, so such a text is
        // refused here.
        if (number == 0) {
            // The name belongs to the statement: read it before finalizing.
            const QString message = QStringLiteral("Unsupported SQL parameter %1: use $1, $2, ...")
                                        .arg(name ? QString::fromUtf8(name) : QStringLiteral("?"));
            sqlite3_finalize(statement);
            throw Error(message);
        }
        valueForParameter[slot] = number - 1;
        // The highest number decides, not the number of slots: "$3" alone still asks for three
        // values.
        valueCount = std::max(valueCount, number);
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<SqliteStatement>(
        new SqliteStatement(db, statement, std::move(valueForParameter), valueCount));
}

SqliteStatement::SqliteStatement(sqlite3 *db, sqlite3_stmt *statement, QList<int> valueForParameter,
                                 int valueCount)
    : m_db(db)
    , m_statement(statement)
    , m_valueForParameter(std::move(valueForParameter))
    , m_valueCount(valueCount) {}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(const QList<SqlValue> &values) {
    // SQLite refuses new bindings while a run is in progress, so the rewind comes first.
    reset();
    sqlite3_clear_bindings(m_statement);
    if (values.size() != m_valueCount)
        throw Error(QStringLiteral("The statement takes %1 values but %2 were given")
                        .arg(m_valueCount)
                        .arg(values.size()));
    for (int slot = 1; slot < m_valueForParameter.size(); ++slot) {
        const SqlValue &value = values[m_valueForParameter[slot]];
        int rc = SQLITE_OK;
        if (const auto *integer = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(m_statement, slot, *integer);
        } else if (const auto *real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(m_statement, slot, *real);
        } else if (const auto *text = std::get_if<QString>(&value)) {
            // UTF-16 straight from the QString; SQLite copies it before returning.
            rc = sqlite3_bind_text16(m_statement, slot, text->utf16(),
                                     static_cast<int>(text->size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(m_statement, slot);
        }
        if (rc != SQLITE_OK)
            throw Error(lastError(m_db));
    }
}

bool SqliteStatement::step() {
    // Callers stop at false: another step without a rewind would start the same run again.
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Copied before the reset, because a further SQLite call may replace the connection's message.
    const QString message = lastError(m_db);
    sqlite3_reset(m_statement);
    m_columnNames.clear();
    throw Error(message);
}

void SqliteStatement::reset() {
    // The result code is ignored because it only repeats the failure of the last step, which
    // step() has already thrown.
    sqlite3_reset(m_statement);
    m_columnNames.clear();
}

bool SqliteStatement::isReadOnly() const {
    // SqliteConnection::execute() asks this before reading the change counter, which a query
    // leaves at the count of an earlier write.
    return sqlite3_stmt_readonly(m_statement) != 0;
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_statement);
}

QString SqliteStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

int SqliteStatement::columnIndex(QStringView name) const {
    if (m_columnNames.isEmpty()) {
        const int count = columnCount();
        m_columnNames.reserve(count);
        for (int column = 0; column < count; ++column)
            m_columnNames.append(columnName(column));
    }
    // The match is case-sensitive and the first of several equal names wins. For "SELECT 1 AS a, 2
    // AS a" this finds column 0, whereas SqliteConnection::select() keeps the last value, 2.
    for (int column = 0; column < m_columnNames.size(); ++column) {
        if (m_columnNames[column] == name)
            return column;
    }
    return -1;
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    // SQLite converts other types: NULL reads as 0, so only isNull() tells it from a stored 0.
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const {
    // The text must be fetched before its size, since fetching may convert the value to UTF-8 and
    // change the byte count. NULL gives a null QString, while empty text gives an empty one.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? QString::fromUtf8(bytes, size) : QString();
}

// Avoids the copy that text() makes. The view points into SQLite's memory and ends with the next
// step() or reset(), or when the same column is converted to another type.
QByteArrayView SqliteStatement::utf8(int column) const {
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? QByteArrayView(bytes, size) : QByteArrayView();
}

SqlValue SqliteStatement::value(int column) const {
    // The type is read before any accessor runs, because it is undefined once SQLite has converted
    // the column.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return integer(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_NULL:
        return std::monostate{};
    default:
        // Nothing here stores blobs; one would read as its bytes taken for UTF-8.
        return text(column);
    }
}

} // namespace quilltide

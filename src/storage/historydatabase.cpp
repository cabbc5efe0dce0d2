/*
 * Stores chats with their revisions, folders, templates, metered calls, tags and skills in SQLite,
 * through coroutines that queue their SQL as jobs for the database thread. Every job passes
 * through runJob(), which puts the opening sequence in front of the first job's own work;
 * executeOne() wraps a single statement and runRead() carries a result back to the awaiting
 * coroutine. Writers turn records into value lists whose order must match the numbered
 * placeholders, and row readers turn rows back into records by column name or position. Chats are
 * assembled in memory by readChats(), which shares repeated texts through StringPool and collects
 * tags through VersionTagReader. Without host services no SQL runs: reads answer empty, and
 * creating a folder or tag still returns the new record.
 */
#include "storage/historydatabase.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "model/ids.h"
#include "model/recordsjson.h"
#include "storage/analyticssummarybuilder.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace quilltide {

// Touched only inside database jobs, which run one at a time.
struct HistoryDatabase::OpeningState {
    // Becomes true only after the whole opening sequence has run without throwing, and is not
    // reset afterwards. The jobs share ownership of this state, so a queued job can still read it
    // after the HistoryDatabase object is gone.
    bool opened = false;
};

namespace {

// Columns in the order of the original tables; the later columns come from the migrations.
constexpr std::array kCreateTables = {
    "CREATE TABLE IF NOT EXISTS history ("
    "id TEXT PRIMARY KEY, "
    "originalPrompt TEXT, "
    "refinedPrompt TEXT, "
    "title TEXT, "
    "model TEXT, "
    "timestamp INTEGER, "
    "isBookmarked INTEGER DEFAULT 0, "
    "bookmarkedAt INTEGER, "
    "folderId TEXT, "
    "FOREIGN KEY (folderId) REFERENCES folders(id) ON DELETE SET NULL)",

    "CREATE TABLE IF NOT EXISTS revisions ("
    "id TEXT PRIMARY KEY, "
    "historyId TEXT, "
    "content TEXT, "
    "timestamp INTEGER, "
    "model TEXT, "
    "isBookmarked INTEGER DEFAULT 0, "
    "bookmarkedAt INTEGER, "
    "FOREIGN KEY (historyId) REFERENCES history(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS folders ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "createdAt INTEGER NOT NULL, "
    "isDefault INTEGER DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS system_prompts ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "description TEXT, "
    "isDefault INTEGER DEFAULT 0, "
    "category TEXT)",

    "CREATE TABLE IF NOT EXISTS prompt_analytics ("
    "id TEXT PRIMARY KEY, "
    "historyId TEXT, "
    "inputTokens INTEGER, "
    "outputTokens INTEGER, "
    "totalTokens INTEGER, "
    "model TEXT NOT NULL, "
    "provider TEXT NOT NULL, "
    "requestTime INTEGER NOT NULL, "
    "responseTime INTEGER NOT NULL, "
    "duration INTEGER NOT NULL, "
    "cost REAL, "
    "timestamp INTEGER NOT NULL, "
    "FOREIGN KEY (historyId) REFERENCES history(id) ON DELETE SET NULL)",

    "CREATE TABLE IF NOT EXISTS tags ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL UNIQUE, "
    "color TEXT, "
    "createdAt INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS version_tags ("
    "id TEXT PRIMARY KEY, "
    "versionId TEXT NOT NULL, "
    "versionType TEXT NOT NULL, "
    "tagId TEXT NOT NULL, "
    "createdAt INTEGER NOT NULL, "
    "FOREIGN KEY (tagId) REFERENCES tags(id) ON DELETE CASCADE, "
    "UNIQUE(versionId, versionType, tagId))",

    "CREATE TABLE IF NOT EXISTS skills ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "description TEXT NOT NULL, "
    "frameworks TEXT NOT NULL, "
    "skillPackage TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL, "
    "isBookmarked INTEGER DEFAULT 0, "
    "bookmarkedAt INTEGER, "
    "folderId TEXT, "
    "FOREIGN KEY (folderId) REFERENCES folders(id) ON DELETE SET NULL)",
};

struct ColumnMigration {
    const char *sql;
    // Logged only after the statement has succeeded, so a line appears once per database and
    // column, not at every start.
    const char *logLine; // nullptr: silent
};

// Tried at every opening; the ones whose column exists already fail, which is expected.
constexpr std::array kColumnMigrations = {
    ColumnMigration{"ALTER TABLE history ADD COLUMN folderId TEXT",
                    "Added folderId column to history table"},
    ColumnMigration{"ALTER TABLE revisions ADD COLUMN inputPrompt TEXT DEFAULT ''",
                    "Added inputPrompt column to revisions table"},
    ColumnMigration{"ALTER TABLE revisions ADD COLUMN systemPromptId TEXT DEFAULT ''",
                    "Added systemPromptId column to revisions table"},
    ColumnMigration{"ALTER TABLE revisions ADD COLUMN systemPromptName TEXT DEFAULT ''",
                    "Added systemPromptName column to revisions table"},
    ColumnMigration{"ALTER TABLE revisions ADD COLUMN changeType TEXT DEFAULT 'rerun'",
                    "Added changeType column to revisions table"},
    ColumnMigration{"ALTER TABLE history ADD COLUMN systemPromptId TEXT DEFAULT ''",
                    "Added systemPromptId column to history table"},
    ColumnMigration{"ALTER TABLE history ADD COLUMN systemPromptName TEXT DEFAULT ''",
                    "Added systemPromptName column to history table"},
    ColumnMigration{"ALTER TABLE skills ADD COLUMN version INTEGER DEFAULT 1", nullptr},
    ColumnMigration{"ALTER TABLE skills ADD COLUMN parentId TEXT", nullptr},
    // Nullable, so releases that do not know them read and write the tables as before.
    ColumnMigration{"ALTER TABLE history ADD COLUMN keepCheck TEXT", nullptr},
    ColumnMigration{"ALTER TABLE revisions ADD COLUMN keepCheck TEXT", nullptr},
    ColumnMigration{"ALTER TABLE prompt_analytics ADD COLUMN comparisonRun INTEGER DEFAULT 0",
                    nullptr},
    ColumnMigration{"ALTER TABLE prompt_analytics ADD COLUMN versionId TEXT", nullptr},
};

// Opening a chat reads its revisions by historyId. The links of version_tags need no index of
// their own: the UNIQUE constraint's index starts with versionId.
constexpr const char *kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_revisions_historyId ON revisions(historyId)",
};

// Used both for the default folder at opening and by createFolder(). It is a plain INSERT, so an
// id that exists already is an error here; insertFolder() has its own statement that ignores such
// a row.
constexpr const char *kInsertFolder =
    "INSERT INTO folders (id, name, createdAt, isDefault) VALUES ($1, $2, $3, $4)";

// REPLACE removes the old row before it inserts the new one, which sets off the cascade on
// revisions. Use this statement only where the chat's revisions are written again in the same
// transaction, as saveHistoryItem() does.
constexpr const char *kSaveHistoryItem =
    "INSERT OR REPLACE INTO history (id, originalPrompt, refinedPrompt, title, model, "
    "timestamp, isBookmarked, bookmarkedAt, folderId, systemPromptId, systemPromptName, "
    "keepCheck) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// Unlike the REPLACE above, ON CONFLICT DO UPDATE changes the existing row in place, so no delete
// happens and the chat's revision rows stay. The `excluded` names stand for the values that the
// INSERT brought. A column added to history has to be named in the column list, in the
// placeholders and in the SET list, or an update would leave its old value.
constexpr const char *kUpsertChatRow =
    "INSERT INTO history (id, originalPrompt, refinedPrompt, title, model, timestamp, "
    "isBookmarked, bookmarkedAt, folderId, systemPromptId, systemPromptName, keepCheck) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT(id) DO UPDATE SET originalPrompt = excluded.originalPrompt, "
    "refinedPrompt = excluded.refinedPrompt, title = excluded.title, model = excluded.model, "
    "timestamp = excluded.timestamp, isBookmarked = excluded.isBookmarked, "
    "bookmarkedAt = excluded.bookmarkedAt, folderId = excluded.folderId, "
    "systemPromptId = excluded.systemPromptId, systemPromptName = excluded.systemPromptName, "
    "keepCheck = excluded.keepCheck";

// Replacing a revision has no side effect on other rows, because no table has a foreign key to
// revisions. The column order is the one revisionValues() follows, with the chat's id in second
// place.
constexpr const char *kSaveRevision =
    "INSERT OR REPLACE INTO revisions (id, historyId, content, timestamp, model, isBookmarked, "
    "bookmarkedAt, inputPrompt, systemPromptId, systemPromptName, changeType, keepCheck) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// --- values written ---

SqlValue integer(qint64 value) {
    // SqlValue holds integers as std::int64_t, while qint64 is `long long`, which on some
    // platforms is a different type of the same width. The explicit conversion settles which
    // alternative of the variant is taken.
    return SqlValue(std::int64_t(value));
}

// Booleans are stored as the integers 1 and 0, the form flagOf() reads back; a 1 is also what the
// default-folder query at opening looks for.
SqlValue flag(bool value) {
    return integer(value ? 1 : 0);
}

// A default-built SqlValue stands for NULL, so "not set" is kept apart from a value that is set;
// optionalTextOf() turns the NULL back into nullopt.
SqlValue optionalText(const std::optional<QString> &value) {
    return value ? SqlValue(*value) : SqlValue();
}

SqlValue optionalInteger(const std::optional<qint64> &value) {
    return value ? integer(*value) : SqlValue();
}

// Keeps an unknown cost apart from a cost of 0.0: the first is stored as NULL, the second as the
// number.
SqlValue optionalReal(const std::optional<double> &value) {
    return value ? SqlValue(*value) : SqlValue();
}

// Values for $1 to $12 of both chat statements, so the order here must change together with
// theirs. Revisions and tags are not part of the row and are not written by it. A missing title
// goes in as an empty QString, not as the NULL value that the other optional fields use.
QList<SqlValue> chatRowValues(const HistoryItem &item) {
    return {item.id,
            item.originalPrompt.toString(),
            item.refinedPrompt.toString(),
            item.title.value_or(QString()),
            item.model,
            integer(item.timestamp),
            flag(item.isBookmarked),
            optionalInteger(item.bookmarkedAt),
            optionalText(item.folderId),
            item.systemPromptId,
            item.systemPromptName,
            optionalText(item.keepCheck)};
}

// Values for $1 to $12 of kSaveRevision. The chat's id is passed by the caller and becomes the
// foreign key historyId.
QList<SqlValue> revisionValues(const QString &historyId, const Revision &revision) {
    return {revision.id,
            historyId,
            revision.content,
            integer(revision.timestamp),
            revision.model,
            flag(revision.isBookmarked),
            optionalInteger(revision.bookmarkedAt),
            revision.inputPrompt,
            revision.systemPromptId,
            revision.systemPromptName,
            changeTypeToString(revision.changeType),
            optionalText(revision.keepCheck)};
}

// --- values read ---

// A column the query does not have reads as NULL.
bool isNull(const SqlCursor &row, int column) {
    // The test for a negative column has to come first, so that the cursor is not asked about a
    // column that does not exist. This lets the readers below work with queries that select fewer
    // columns: a field without a column gets its empty value.
    return column < 0 || row.isNull(column);
}

QString textOf(const SqlCursor &row, int column) {
    return isNull(row, column) ? QString() : row.text(column);
}

// Stored text is UTF-8 already: no trip through UTF-16.
Utf8Text utf8Of(const SqlCursor &row, int column) {
    return isNull(row, column) ? Utf8Text() : Utf8Text::fromUtf8(row.utf8(column));
}

// NULL, a missing column and a stored empty text all give the fallback, so a revision whose
// changeType is "" is read as "rerun" just like one written before the column existed.
QString textOr(const SqlCursor &row, int column, const QString &fallback) {
    QString text = textOf(row, column);
    return text.isEmpty() ? fallback : text;
}

// Differs from textOf() in keeping NULL visible: NULL gives nullopt, while a stored empty text
// gives an optional that holds an empty string.
std::optional<QString> optionalTextOf(const SqlCursor &row, int column) {
    if (isNull(row, column))
        return std::nullopt;
    return row.text(column);
}

// NULL reads as 0 here. Use optionalIntegerOf() for fields where 0 is a meaningful value that
// differs from "not recorded".
qint64 integerOf(const SqlCursor &row, int column) {
    return isNull(row, column) ? 0 : row.integer(column);
}

std::optional<qint64> optionalIntegerOf(const SqlCursor &row, int column) {
    if (isNull(row, column))
        return std::nullopt;
    return row.integer(column);
}

std::optional<double> optionalRealOf(const SqlCursor &row, int column) {
    if (isNull(row, column))
        return std::nullopt;
    return row.real(column);
}

// True exactly when the stored value is the number 1.
bool flagOf(const SqlCursor &row, int column) {
    if (column < 0)
        return false;
    // Looks at the stored type instead of asking for an integer, which would let SQLite convert.
    // The integer 1 and the real 1.0 are true; 2, NULL and the text "1" are false.
    const SqlValue value = row.value(column);
    if (const auto *number = std::get_if<std::int64_t>(&value))
        return *number == 1;
    if (const auto *real = std::get_if<double>(&value))
        return *real == 1.0;
    return false;
}

// Gives messages such as: revisions row r7: unknown changeType "copy". All four texts go in with
// one arg() call, which fills the places in a single pass, so a "%1" inside the stored value is
// not replaced in turn.
Error badValue(const char *table, const QString &id, const char *column, const QString &value) {
    return Error(QStringLiteral("%1 row %2: unknown %3 \"%4\"")
                     .arg(QLatin1String(table), id, QLatin1String(column), value));
}

// Column positions of a "SELECT *", looked up by name once per query: a database upgraded by
// the migrations has its columns in another order than a new one.
struct ChatColumns {
    // Needs a cursor that stands on a row, which is why readChats() builds it inside the callback
    // at the first row. A column that the query lacks gets a negative index, which isNull() reads
    // as NULL.
    explicit ChatColumns(const SqlCursor &row)
        : id(row.columnIndex(u"id"))
        , originalPrompt(row.columnIndex(u"originalPrompt"))
        , refinedPrompt(row.columnIndex(u"refinedPrompt"))
        , title(row.columnIndex(u"title"))
        , model(row.columnIndex(u"model"))
        , timestamp(row.columnIndex(u"timestamp"))
        , isBookmarked(row.columnIndex(u"isBookmarked"))
        , bookmarkedAt(row.columnIndex(u"bookmarkedAt"))
        , folderId(row.columnIndex(u"folderId"))
        , systemPromptId(row.columnIndex(u"systemPromptId"))
        , systemPromptName(row.columnIndex(u"systemPromptName"))
        , keepCheck(row.columnIndex(u"keepCheck")) {}

    // Members are initialised in the order declared here, whatever the initialiser list says; keep
    // both in the same order when a column is added.
    int id, originalPrompt, refinedPrompt, title, model, timestamp, isBookmarked, bookmarkedAt,
        folderId, systemPromptId, systemPromptName, keepCheck;
};

// Fills the fields of the history row only; revisions and tags are attached later by readChats().
// An empty id is not refused here, the caller tests for it.
HistoryItem readChat(const SqlCursor &row, const ChatColumns &c) {
    HistoryItem item;
    item.id = textOf(row, c.id);
    item.originalPrompt = utf8Of(row, c.originalPrompt);
    item.refinedPrompt = utf8Of(row, c.refinedPrompt);
    item.title = optionalTextOf(row, c.title);
    item.model = textOf(row, c.model);
    item.timestamp = integerOf(row, c.timestamp);
    item.isBookmarked = flagOf(row, c.isBookmarked);
    item.bookmarkedAt = optionalIntegerOf(row, c.bookmarkedAt);
    item.folderId = optionalTextOf(row, c.folderId);
    item.systemPromptId = textOf(row, c.systemPromptId);
    item.systemPromptName = textOf(row, c.systemPromptName);
    item.keepCheck = optionalTextOf(row, c.keepCheck);
    return item;
}

// The same lookup for revisions. It also serves the list query without texts, where content,
// inputPrompt and keepCheck have no column and therefore read as empty or unset.
struct RevisionColumns {
    explicit RevisionColumns(const SqlCursor &row)
        : id(row.columnIndex(u"id"))
        , historyId(row.columnIndex(u"historyId"))
        , content(row.columnIndex(u"content"))
        , timestamp(row.columnIndex(u"timestamp"))
        , model(row.columnIndex(u"model"))
        , isBookmarked(row.columnIndex(u"isBookmarked"))
        , bookmarkedAt(row.columnIndex(u"bookmarkedAt"))
        , inputPrompt(row.columnIndex(u"inputPrompt"))
        , systemPromptId(row.columnIndex(u"systemPromptId"))
        , systemPromptName(row.columnIndex(u"systemPromptName"))
        , changeType(row.columnIndex(u"changeType"))
        , keepCheck(row.columnIndex(u"keepCheck")) {}

    int id, historyId, content, timestamp, model, isBookmarked, bookmarkedAt, inputPrompt,
        systemPromptId, systemPromptName, changeType, keepCheck;
};

// Fills `revision` field by field, so that a failure still leaves its id there.
void readRevision(const SqlCursor &row, const RevisionColumns &c, Revision &revision) {
    // The id is read first because the log line for a failed row names it. The one failure raised
    // below is a changeType that has no enum value; an absent or empty one becomes "rerun" and
    // passes.
    revision.id = textOf(row, c.id);
    revision.content = textOf(row, c.content);
    revision.timestamp = integerOf(row, c.timestamp);
    revision.model = textOf(row, c.model);
    revision.isBookmarked = flagOf(row, c.isBookmarked);
    revision.bookmarkedAt = optionalIntegerOf(row, c.bookmarkedAt);
    revision.inputPrompt = textOf(row, c.inputPrompt);
    revision.systemPromptId = textOf(row, c.systemPromptId);
    revision.systemPromptName = textOf(row, c.systemPromptName);
    const QString changeType = textOr(row, c.changeType, QStringLiteral("rerun"));
    const auto type = changeTypeFromString(changeType);
    if (!type)
        throw badValue("revisions", revision.id, "changeType", changeType);
    revision.changeType = *type;
    revision.keepCheck = optionalTextOf(row, c.keepCheck);
}

Folder readFolder(const SqlCursor &row) {
    Folder folder;
    folder.id = textOf(row, row.columnIndex(u"id"));
    folder.name = textOf(row, row.columnIndex(u"name"));
    folder.createdAt = integerOf(row, row.columnIndex(u"createdAt"));
    folder.isDefault = flagOf(row, row.columnIndex(u"isDefault"));
    return folder;
}

// Looks its columns up by name for each row, as the readers for folders, tags, links, metered
// calls and skills do. The cached positions of ChatColumns are kept for the chat and revision
// tables.
SystemPrompt readSystemPrompt(const SqlCursor &row) {
    SystemPrompt prompt;
    prompt.id = textOf(row, row.columnIndex(u"id"));
    prompt.name = textOf(row, row.columnIndex(u"name"));
    prompt.content = textOf(row, row.columnIndex(u"content"));
    prompt.description = optionalTextOf(row, row.columnIndex(u"description"));
    prompt.isDefault = flagOf(row, row.columnIndex(u"isDefault"));
    prompt.category = optionalTextOf(row, row.columnIndex(u"category"));
    return prompt;
}

// Works for any query whose result columns are called id, name, color and createdAt, which is how
// the join in getTagsForVersion() can use it too.
Tag readTag(const SqlCursor &row) {
    Tag tag;
    tag.id = textOf(row, row.columnIndex(u"id"));
    tag.name = textOf(row, row.columnIndex(u"name"));
    tag.color = optionalTextOf(row, row.columnIndex(u"color"));
    tag.createdAt = integerOf(row, row.columnIndex(u"createdAt"));
    return tag;
}

VersionTag readVersionTag(const SqlCursor &row) {
    VersionTag link;
    link.id = textOf(row, row.columnIndex(u"id"));
    link.versionId = textOf(row, row.columnIndex(u"versionId"));
    const QString type = textOf(row, row.columnIndex(u"versionType"));
    const auto versionType = versionTypeFromString(type);
    // An unknown type throws, and getVersionsByTag() does not catch it, so one such row fails that
    // whole call. VersionTagReader treats the same row differently and passes over it.
    if (!versionType)
        throw badValue("version_tags", link.id, "versionType", type);
    link.versionType = *versionType;
    link.tagId = textOf(row, row.columnIndex(u"tagId"));
    link.createdAt = integerOf(row, row.columnIndex(u"createdAt"));
    return link;
}

AnalyticsEntry readAnalyticsEntry(const SqlCursor &row) {
    AnalyticsEntry entry;
    entry.id = textOf(row, row.columnIndex(u"id"));
    entry.historyId = optionalTextOf(row, row.columnIndex(u"historyId"));
    entry.inputTokens = optionalIntegerOf(row, row.columnIndex(u"inputTokens"));
    entry.outputTokens = optionalIntegerOf(row, row.columnIndex(u"outputTokens"));
    entry.totalTokens = optionalIntegerOf(row, row.columnIndex(u"totalTokens"));
    entry.model = textOf(row, row.columnIndex(u"model"));
    const QString provider = textOf(row, row.columnIndex(u"provider"));
    const auto providerId = providerIdFromString(provider);
    // Throws for a provider name the program does not know. getAnalytics() has no catch around
    // this, so the error leaves its row callback instead of leaving a gap in the list.
    if (!providerId)
        throw badValue("prompt_analytics", entry.id, "provider", provider);
    entry.provider = *providerId;
    entry.requestTime = integerOf(row, row.columnIndex(u"requestTime"));
    entry.responseTime = integerOf(row, row.columnIndex(u"responseTime"));
    entry.duration = integerOf(row, row.columnIndex(u"duration"));
    entry.cost = optionalRealOf(row, row.columnIndex(u"cost"));
    entry.timestamp = integerOf(row, row.columnIndex(u"timestamp"));
    // NULL, found in rows that never got a value, counts as 0 and so as false; every other number
    // except 0 is true, unlike flagOf(), which accepts 1 alone.
    entry.comparisonRun =
        optionalIntegerOf(row, row.columnIndex(u"comparisonRun")).value_or(0) != 0;
    entry.versionId = optionalTextOf(row, row.columnIndex(u"versionId"));
    return entry;
}

Skill readSkill(const SqlCursor &row) {
    Skill skill;
    skill.id = textOf(row, row.columnIndex(u"id"));
    skill.name = textOf(row, row.columnIndex(u"name"));
    skill.description = textOf(row, row.columnIndex(u"description"));
    // Both columns hold JSON text. The parser's message does not say which row it was about, so
    // the error is thrown again with the skill's id in front; getAllSkills() catches it and skips
    // that row.
    try {
        skill.frameworks =
            stringListFromJson(jsonFromText(textOf(row, row.columnIndex(u"frameworks"))));
        skill.skillPackage =
            skillPackageFromJson(jsonFromText(textOf(row, row.columnIndex(u"skillPackage"))));
    } catch (const Error &error) {
        throw Error(QStringLiteral("skills row %1: %2").arg(skill.id, error.message()));
    }
    skill.timestamp = integerOf(row, row.columnIndex(u"timestamp"));
    const int version = row.columnIndex(u"version");
    // A skill without a stored version is taken as version 1, the same number the added column has
    // as its default.
    skill.version = isNull(row, version) ? 1 : static_cast<int>(row.integer(version));
    skill.parentId = optionalTextOf(row, row.columnIndex(u"parentId"));
    skill.isBookmarked = flagOf(row, row.columnIndex(u"isBookmarked"));
    skill.bookmarkedAt = optionalIntegerOf(row, row.columnIndex(u"bookmarkedAt"));
    skill.folderId = optionalTextOf(row, row.columnIndex(u"folderId"));
    return skill;
}

// --- the opening sequence ---

void runOpeningSequence(SqlSession &session) {
    // The order of the tables does not matter, although history refers to folders before that
    // table is made: SQLite looks for the parent table when rows are written, not when the child
    // table is created.
    for (const char *sql : kCreateTables)
        session.execute(QString::fromLatin1(sql), {});

    // Counts by the isDefault mark and not by id, so a default folder that was renamed still
    // counts and no second one is added. This runs at each opening, and with a count of 1 it
    // writes nothing.
    qint64 defaultFolders = 0;
    session.query(QStringLiteral("SELECT COUNT(*) as count FROM folders WHERE isDefault = 1"), {},
                  [&](const SqlCursor &row) { defaultFolders = row.integer(0); });
    if (defaultFolders == 0) {
        session.execute(
            QString::fromLatin1(kInsertFolder),
            {QString(defaultFolderId), QStringLiteral("Default"), integer(nowMs()), integer(1)});
    }

    // Each statement is tried by itself, and a failure moves on to the next. This must come after
    // the tables exist, and before any insert of this class, because those inserts name the added
    // columns.
    for (const ColumnMigration &migration : kColumnMigrations) {
        try {
            session.execute(QString::fromLatin1(migration.sql), {});
        } catch (const Error &) {
            continue;
        }
        if (migration.logLine)
            qCInfo(lcDatabase).noquote() << migration.logLine;
    }

    // A file the user cannot write still opens; it is only read more slowly.
    for (const char *sql : kCreateIndexes) {
        try {
            session.execute(QString::fromLatin1(sql), {});
        } catch (const Error &error) {
            qCWarning(lcDatabase).noquote() << "Could not add an index:" << error.message();
        }
    }
}

// --- reading in sets ---

// A key for text read from SQLite, without copying the bytes.
QByteArray rawKey(QByteArrayView utf8) {
    // The result points into memory that belongs to the current row, so it may be used for a
    // lookup within the callback but must not be stored as a key. Keys that stay are made with
    // toByteArray() or toUtf8().
    return QByteArray::fromRawData(utf8.data(), utf8.size());
}

// The tags of many versions at once: one query for the tags, one for the links, matched in
// memory. Each version's tags come out in name order, as the per-version join gives them.
class VersionTagReader {
public:
    // Gives each tag a rank, its position in name order, and keeps the way from id to rank. The
    // insert comes before the append because the list's size is then exactly the position the new
    // tag will get: the first tag has rank 0. Sorting ranks later is therefore the same as sorting
    // by name.
    explicit VersionTagReader(SqlSession &session) {
        session.query(QStringLiteral("SELECT * FROM tags ORDER BY name ASC"), {},
                      [this](const SqlCursor &row) {
                          m_rankById.insert(row.utf8(row.columnIndex(u"id")).toByteArray(),
                                            static_cast<int>(m_tags.size()));
                          m_tags.append(readTag(row));
                      });
    }

    void reserve(VersionType type, qsizetype versions) {
        m_slotsByType[static_cast<int>(type)].reserve(versions);
    }

    // Asks for the tags linked with `type` to `versionId`; they are collected in the next slot,
    // counting from 0 in the order of the calls.
    void add(VersionType type, const QString &versionId) {
        // One counter runs through all types, so the slots follow the calls: a chat with two
        // revisions takes 0, 1 and 2, and the next chat starts at 3. Add each version once; a
        // second call with the same type and id would move its tags to the later slot and leave
        // the earlier one empty.
        m_slotsByType[static_cast<int>(type)].insert(versionId.toUtf8(), m_slotCount++);
    }

    // Reads the links. Links to a tag that no longer exists drop out, as in a join. A few
    // versions (one chat's) are looked up through the index; many, in one pass over all links.
    void read(SqlSession &session) {
        // Every slot gets an empty list before the early return, so take() may be called for each
        // added version even when there are no tags or no links.
        m_tagsBySlot.assign(m_slotCount, {});
        if (m_tags.isEmpty() || m_slotCount == 0)
            return;
        std::vector<std::pair<int, int>> links; // slot, rank
        // One chat with 40 revisions has 41 slots and costs 41 small index lookups. With 64
        // revisions it has 65 slots and takes the branch below, which reads the whole link table
        // once. Both branches collect the same pairs and leave ordering and grouping to place().
        if (m_slotCount <= kLookedUp) {
            for (int type = 0; type < 3; ++type) {
                // The loop number is used as the enum value and as the index into m_slotsByType,
                // so the three types must have the values 0, 1 and 2. A fourth type needs a larger
                // array, a higher bound here and a case in typeOf().
                const QString typeName = versionTypeToString(static_cast<VersionType>(type));
                for (auto slot = m_slotsByType[type].cbegin(); slot != m_slotsByType[type].cend();
                     ++slot) {
                    session.query(QStringLiteral("SELECT tagId FROM version_tags WHERE "
                                                 "versionId = $1 AND versionType = $2"),
                                  {QString::fromUtf8(slot.key()), typeName},
                                  [&](const SqlCursor &row) {
                                      // A link whose tag is not among those read by the
                                      // constructor has no rank and is left out, which is what an
                                      // inner join with tags would do.
                                      const auto rank = m_rankById.constFind(rawKey(row.utf8(0)));
                                      if (rank != m_rankById.cend())
                                          links.emplace_back(slot.value(), *rank);
                                  });
                }
            }
            place(links);
            return;
        }
        session.query(QStringLiteral("SELECT versionId, versionType, tagId FROM version_tags"), {},
                      [&](const SqlCursor &row) {
                          // This pass sees the links of all versions, also those nobody asked for.
                          // A link is kept only if its type is known, its version has a slot and
                          // its tag has a rank; the tests stop at the first that fails.
                          const auto type = typeOf(row.utf8(1));
                          if (!type)
                              return;
                          const auto &ofType = m_slotsByType[*type];
                          const auto slot = ofType.constFind(rawKey(row.utf8(0)));
                          if (slot == ofType.cend())
                              return;
                          const auto rank = m_rankById.constFind(rawKey(row.utf8(2)));
                          if (rank != m_rankById.cend())
                              links.emplace_back(*slot, *rank);
                      });
        place(links);
    }

    // Moves the list out, so call it once for each slot and only after read(). Lists shared
    // between slots are not harmed by this, since QList counts its references.
    QList<Tag> take(int slot) { return std::move(m_tagsBySlot[slot]); }

private:
    static constexpr int kLookedUp = 64;

    void place(std::vector<std::pair<int, int>> &links) {
        // Pairs compare by slot first and by rank second. For example (2,1), (0,3), (2,0) becomes
        // (0,3), (2,0), (2,1): each slot's links stand together, and within a slot the tags are in
        // name order. The loop below depends on both.
        std::sort(links.begin(), links.end());
        // Versions with the same tags share one list: users tag with a few recurring sets, and
        // a whole history of versions is held at once.
        QHash<QList<int>, QList<Tag>> shared;
        for (auto run = links.cbegin(); run != links.cend();) {
            // Finds the end of the run of links that have the same slot. The slot is copied into
            // the lambda, so the comparison does not change while `run` moves on later.
            const auto end = std::find_if(run, links.cend(), [slot = run->first](const auto &link) {
                return link.first != slot;
            });
            const int slot = run->first;
            QList<int> ranks;
            ranks.reserve(end - run);
            for (; run != end; ++run)
                ranks.append(run->second);
            // The sorted ranks serve as the key for a set of tags. If slots 0 and 5 both have the
            // ranks [1, 4], the first builds the list and the second receives a copy that shares
            // its data. A later change to one version's tags detaches that list and leaves the
            // others as they are.
            auto known = shared.find(ranks);
            if (known == shared.end()) {
                QList<Tag> tags;
                tags.reserve(ranks.size());
                for (const int rank : std::as_const(ranks))
                    tags.append(m_tags[rank]);
                known = shared.insert(ranks, tags);
            }
            m_tagsBySlot[slot] = *known;
        }
    }

    // Compares the stored bytes directly, which saves a QString for every link in the table. The
    // three words have to be the ones versionTypeToString() writes, or the pass over all links
    // would drop rows that the lookups find.
    static std::optional<int> typeOf(QByteArrayView text) {
        if (text == "main")
            return static_cast<int>(VersionType::main);
        if (text == "revision")
            return static_cast<int>(VersionType::revision);
        if (text == "skill")
            return static_cast<int>(VersionType::skill);
        return std::nullopt;
    }

    QList<Tag> m_tags;
    QHash<QByteArray, int> m_rankById;
    // For each version type, the version's id as UTF-8 bytes and the slot given to it. Separate
    // maps keep a chat and a skill with equal ids apart.
    std::array<QHash<QByteArray, int>, 3> m_slotsByType;
    int m_slotCount = 0;
    std::vector<QList<Tag>> m_tagsBySlot;
};

// A chat or revision without tags carries nullopt instead of an empty list. getAllSkills() does
// not use this and assigns the list as it is.
std::optional<QList<Tag>> unlessEmpty(QList<Tag> tags) {
    if (tags.isEmpty())
        return std::nullopt;
    return tags;
}

// The chats of `chatSql` with their revisions and tags, read with one query per table rather
// than one per chat and per version. The results are those of the per-chat queries: each
// chat's revisions by timestamp, ties in the order they were written.
// One shared copy of each text that many rows repeat (models, templates, folders).
class StringPool {
public:
    // The first copy of a text goes into the set; later equal texts are replaced by it, so they
    // share one buffer through Qt's implicit sharing and their own is freed. The buffers are
    // counted by reference and live on in the records after the pool is gone.
    void intern(QString &text) {
        if (text.isEmpty())
            return;
        const auto known = m_texts.constFind(text);
        if (known != m_texts.cend())
            text = *known;
        else
            m_texts.insert(text);
    }
    void intern(std::optional<QString> &text) {
        if (text)
            intern(*text);
    }

private:
    QSet<QString> m_texts;
};

// A row that cannot be read is left in the file as it is and logged; what it belongs to is
// not shown, so no later write of a whole chat can drop it.
void logUnreadable(const char *table, const QString &id, const QString &reason) {
    qCWarning(lcDatabase).noquote()
        << QStringLiteral("Skipped an unreadable %1 row (id \"%2\"): %3")
               .arg(QLatin1String(table), id, reason);
}

// Reads in stages: chats, revisions, removal of chats with a damaged revision, then sorting and
// tags. Both statements receive the same `values`, so they must use the same placeholders, and the
// chats keep the order of `chatSql`. `unreadable`, when given, receives the number of chats left
// out, not the number of bad rows.
QList<HistoryItem> readChats(SqlSession &session, const QString &chatSql,
                             const QString &revisionSql, const QList<SqlValue> &values,
                             int *unreadable = nullptr) {
    // A whole history is held for as long as the window runs: repeated texts are shared and
    // lists are trimmed to their size.
    StringPool pool;
    QList<HistoryItem> chats;
    // From a chat's id to its position in `chats`, used to hand revisions to their chat. The
    // positions hold only until damaged chats are taken out below, so nothing may use the map
    // after that.
    QHash<QByteArray, qsizetype> chatAt;
    int skipped = 0;
    std::optional<ChatColumns> chatColumns;
    session.query(chatSql, values, [&](const SqlCursor &row) {
        if (!chatColumns)
            chatColumns.emplace(row);
        HistoryItem chat = readChat(row, *chatColumns);
        // A chat without an id could not be matched to its revisions, nor saved or deleted by id
        // later, so it is counted and left out.
        if (chat.id.isEmpty()) {
            logUnreadable("history", chat.id, QStringLiteral("the chat has no id"));
            ++skipped;
            return;
        }
        pool.intern(chat.model);
        pool.intern(chat.systemPromptId);
        pool.intern(chat.systemPromptName);
        pool.intern(chat.folderId);
        chats.append(std::move(chat));
        // The key is taken from the row, because `chat` has just been moved from. It has to be a
        // real copy of the bytes: the row's memory is gone when the next row is read.
        chatAt.insert(row.utf8(chatColumns->id).toByteArray(), chats.size() - 1);
    });
    // Set before the early return, so that the caller learns the count even when every chat was
    // skipped. Damaged revisions add to it further down.
    if (unreadable)
        *unreadable = skipped;
    if (chats.isEmpty())
        return chats;

    QSet<qsizetype> damaged;
    std::optional<RevisionColumns> revisionColumns;
    // Collected in one block and then moved into lists of their exact size: lists grown one
    // revision at a time left the freed smaller ones behind as gaps between the records kept.
    std::vector<std::pair<qsizetype, Revision>> revisions;
    session.query(revisionSql, values, [&](const SqlCursor &row) {
        if (!revisionColumns)
            revisionColumns.emplace(row);
        if (revisionColumns->historyId < 0)
            return;
        // Revisions whose chat is not in the list are passed over without a log line. That covers
        // revisions of a chat that was skipped above as well as those whose chat the first query
        // did not return.
        const auto chat = chatAt.constFind(rawKey(row.utf8(revisionColumns->historyId)));
        if (chat == chatAt.cend())
            return;
        Revision revision;
        try {
            readRevision(row, *revisionColumns, revision);
            // Thrown only to reach the catch below, so that a missing id is handled like an
            // unreadable field.
            if (revision.id.isEmpty())
                throw Error(QStringLiteral("the revision has no id"));
        } catch (const Error &error) {
            logUnreadable("revisions", revision.id, error.message());
            // The chat itself is logged once, however many of its revisions fail. Three bad
            // revisions in one chat give three lines for revisions, one line for history, and one
            // entry in `damaged`.
            if (!damaged.contains(*chat))
                logUnreadable("history", chats[*chat].id,
                              QStringLiteral("one of its revisions cannot be read"));
            damaged.insert(*chat);
            return;
        }
        pool.intern(revision.model);
        pool.intern(revision.systemPromptId);
        pool.intern(revision.systemPromptName);
        revisions.emplace_back(*chat, std::move(revision));
    });
    {
        // Counts first, then reserves, then moves. Revisions belonging to the positions 0, 2, 0
        // give the counts 2, 0, 1, so each list is allocated once at its final size. Within a chat
        // the order in which the rows were read is kept, which the stable sort below relies on.
        std::vector<qsizetype> counts(static_cast<size_t>(chats.size()), 0);
        for (const auto &[at, revision] : revisions)
            ++counts[static_cast<size_t>(at)];
        for (qsizetype at = 0; at < chats.size(); ++at)
            chats[at].revisions.reserve(counts[static_cast<size_t>(at)]);
        for (auto &[at, revision] : revisions)
            chats[at].revisions.append(std::move(revision));
        // Frees the big block before the tags are read, rather than holding it to the end of the
        // function.
        revisions = {};
    }
    // A chat with a damaged revision is dropped as a whole. With five chats and the positions 1
    // and 3 damaged, those at 0, 2 and 4 move over in their old order and the count rises by 2.
    // Showing such a chat without the bad revision would be risky: saving it whole replaces its
    // rows and would delete the one that could not be read.
    if (!damaged.isEmpty()) {
        QList<HistoryItem> whole;
        whole.reserve(chats.size() - damaged.size());
        for (qsizetype i = 0; i < chats.size(); ++i)
            if (!damaged.contains(i))
                whole.append(std::move(chats[i]));
        chats = std::move(whole);
        if (unreadable)
            *unreadable += static_cast<int>(damaged.size());
        if (chats.isEmpty())
            return chats;
    }

    VersionTagReader tags(session);
    qsizetype revisionCount = 0;
    for (const HistoryItem &chat : chats)
        revisionCount += chat.revisions.size();
    tags.reserve(VersionType::main, chats.size());
    tags.reserve(VersionType::revision, revisionCount);
    chats.squeeze();
    for (HistoryItem &chat : chats) {
        chat.revisions.squeeze();
        // The sort must come before the add() calls below. Slots are given out by position, so
        // sorting afterwards would hand a revision the tags of another. Being stable, it leaves
        // revisions with equal timestamps in the order they were read.
        std::stable_sort(
            chat.revisions.begin(), chat.revisions.end(),
            [](const Revision &a, const Revision &b) { return a.timestamp < b.timestamp; });
        tags.add(VersionType::main, chat.id);
        for (const Revision &revision : chat.revisions)
            tags.add(VersionType::revision, revision.id);
    }
    tags.read(session);
    // Walks the chats and revisions in exactly the order of the add() calls above, so the running
    // number meets each version's own slot. A step added to one loop has to be added to the other.
    int slot = 0;
    for (HistoryItem &chat : chats) {
        chat.tags = unlessEmpty(tags.take(slot++));
        for (Revision &revision : chat.revisions)
            revision.tags = unlessEmpty(tags.take(slot++));
    }
    return chats;
}

// " WHERE ..." for the optional inclusive bounds on the call time, or nothing.
QString analyticsBounds(const std::optional<qint64> &start, const std::optional<qint64> &end,
                        QList<SqlValue> *values) {
    // With both bounds this gives " WHERE timestamp >= $1 AND timestamp <= $2"; with only an end
    // it gives " WHERE timestamp <= $1", because the placeholder number has to match the position
    // in `values`. The list must be empty on entry for that reason. A bound of 0 counts as given,
    // since only the optional is tested.
    QString sql;
    if (start || end)
        sql += QStringLiteral(" WHERE");
    if (start) {
        sql += QStringLiteral(" timestamp >= $1");
        values->append(integer(*start));
    }
    if (end) {
        sql += start ? QStringLiteral(" AND timestamp <= $2") : QStringLiteral(" timestamp <= $1");
        values->append(integer(*end));
    }
    return sql;
}

} // namespace

// `services` may be null, which puts the object outside the host; it is not owned and has to
// outlive the calls made through it.
HistoryDatabase::HistoryDatabase(HostServices *services)
    : m_services(services)
    , m_opening(std::make_shared<OpeningState>()) {}

HistoryDatabase::~HistoryDatabase() = default;

QCoro::Task<> HistoryDatabase::runJob(std::function<void(SqlSession &)> work) {
    // Dereferences m_services without a test, so every caller has to return early when it is null.
    DatabaseService &database = m_services->database();
    // The opening runs inside the first job; later jobs queue behind it on the database thread,
    // so callers arriving meanwhile use that same opening. A failed opening is tried again by
    // the next job.
    std::function<void(SqlSession &)> job = [opening = m_opening,
                                             work = std::move(work)](SqlSession &session) {
        // The mark is set after the sequence and before the work. If the opening throws, the work
        // is not run and the next job starts the opening again; if only the work throws, the
        // database still counts as opened.
        if (!opening->opened) {
            runOpeningSequence(session);
            opening->opened = true;
        }
        work(session);
    };
    co_await database.run(std::move(job));
}

template <typename T> QCoro::Task<T> HistoryDatabase::runRead(std::function<T(SqlSession &)> work) {
    // The job writes its result into storage owned by both sides, so the job stays valid even if
    // the awaiting coroutine goes away. The optional allows types without a default constructor.
    // Reading it after the await relies on the job having finished by then; a job that throws
    // leaves it empty.
    auto result = std::make_shared<std::optional<T>>();
    std::function<void(SqlSession &)> job = [result, work = std::move(work)](SqlSession &session) {
        result->emplace(work(session));
    };
    co_await runJob(std::move(job));
    co_return std::move(**result);
}

QCoro::Task<> HistoryDatabase::executeOne(const char *sql, QList<SqlValue> values) {
    // The text and the values are moved into the job, since it runs later on the database thread.
    // Outside an explicit transaction SQLite commits the one statement by itself, so callers that
    // need several statements to hold together must write their own job.
    std::function<void(SqlSession &)> job = [sql = QString::fromLatin1(sql),
                                             values = std::move(values)](SqlSession &session) {
        session.execute(sql, values);
    };
    co_await runJob(std::move(job));
}

QCoro::Task<DatabaseService *> HistoryDatabase::getDb() {
    if (!m_services)
        co_return nullptr;
    DatabaseService *database = &m_services->database();
    // The job has no work of its own; running it makes sure the opening sequence has finished
    // before the service is handed out.
    std::function<void(SqlSession &)> nothing = [](SqlSession &) {
    };
    co_await runJob(std::move(nothing));
    co_return database;
}

// --- chats and versions ---

QCoro::Task<> HistoryDatabase::saveHistoryItem(HistoryItem item) {
    // `item` must carry all its revisions with their texts. Revisions missing from the list are
    // deleted with the old row, and a chat from getAllHistoryWithoutRevisionTexts() would be
    // stored with empty contents. For changes to the chat alone use saveChatRow().
    if (!m_services)
        co_return;
    // One transaction: replacing the chat row deletes its revision rows by the cascade, and a
    // failure before every revision is written again must not leave them deleted.
    std::function<void(SqlSession &)> job = [item = std::move(item)](SqlSession &session) {
        session.transaction([&] {
            session.execute(QString::fromLatin1(kSaveHistoryItem), chatRowValues(item));
            for (const Revision &revision : item.revisions)
                session.execute(QString::fromLatin1(kSaveRevision),
                                revisionValues(item.id, revision));
        });
    };
    co_await runJob(std::move(job));
}

QCoro::Task<> HistoryDatabase::saveRevision(QString historyId, Revision revision) {
    // The chat's row has to be stored first, because historyId is a foreign key to it. A revision
    // with the same id is replaced completely.
    if (!m_services)
        co_return;
    QList<SqlValue> values = revisionValues(historyId, revision);
    co_await executeOne(kSaveRevision, std::move(values));
}

QCoro::Task<> HistoryDatabase::saveChatRow(HistoryItem item) {
    // Writes the chat's own fields and ignores item.revisions, so it can be used for a chat whose
    // revision texts are not in memory.
    if (!m_services)
        co_return;
    QList<SqlValue> values = chatRowValues(item);
    co_await executeOne(kUpsertChatRow, std::move(values));
}

QCoro::Task<> HistoryDatabase::updateRevisionContent(QString id, QString content) {
    if (!m_services)
        co_return;
    // The order follows the placeholders, with the new content first and the id second. An id that
    // is not stored changes no row and raises no error.
    QList<SqlValue> values{std::move(content), std::move(id)};
    co_await executeOne("UPDATE revisions SET content = $1 WHERE id = $2", std::move(values));
}

QCoro::Task<> HistoryDatabase::updateKeepCheck(VersionType type, QString id,
                                               std::optional<QString> keepCheck) {
    if (!m_services)
        co_return;
    // The id is the chat's for the main version and the revision's otherwise. Any type but main
    // goes to the revisions table. Passing nullopt clears the column.
    QList<SqlValue> values{optionalText(keepCheck), std::move(id)};
    co_await executeOne(type == VersionType::main
                            ? "UPDATE history SET keepCheck = $1 WHERE id = $2"
                            : "UPDATE revisions SET keepCheck = $1 WHERE id = $2",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::updateRevisionBookmark(QString id, bool isBookmarked,
                                                      std::optional<qint64> bookmarkedAt) {
    if (!m_services)
        co_return;
    // The time comes from the caller, so memory and database hold the same value; nullopt clears
    // it when the bookmark is removed.
    QList<SqlValue> values{flag(isBookmarked), optionalInteger(bookmarkedAt), std::move(id)};
    co_await executeOne("UPDATE revisions SET isBookmarked = $1, bookmarkedAt = $2 WHERE id = $3",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::deleteHistoryItem(QString id) {
    if (!m_services)
        co_return;
    // The chat's revisions go with it through the cascade. Its metered calls stay for the
    // statistics, with historyId set to NULL by their own foreign key.
    QList<SqlValue> values{std::move(id)};
    co_await executeOne("DELETE FROM history WHERE id = $1", std::move(values));
}

QCoro::Task<> HistoryDatabase::deleteRevision(QString id) {
    if (!m_services)
        co_return;
    QList<SqlValue> values{std::move(id)};
    co_await executeOne("DELETE FROM revisions WHERE id = $1", std::move(values));
}

QCoro::Task<QList<HistoryItem>> HistoryDatabase::getAllHistory(int *unreadable) {
    if (!m_services)
        co_return {};
    using Read = std::pair<QList<HistoryItem>, int>;
    // The job returns the chats and the count as one pair, because runRead() carries a single
    // value. The caller's pointer is written only after the await, so the database thread does not
    // touch it; the pointer must stay valid until then, and outside the host it is not written at
    // all.
    std::function<Read(SqlSession &)> work = [](SqlSession &session) {
        int skipped = 0;
        QList<HistoryItem> chats =
            readChats(session, QStringLiteral("SELECT * FROM history ORDER BY timestamp DESC"),
                      QStringLiteral("SELECT * FROM revisions"), {}, &skipped);
        return Read{std::move(chats), skipped};
    };
    Read read = co_await runRead(std::move(work));
    if (unreadable)
        *unreadable = read.second;
    co_return std::move(read.first);
}

QCoro::Task<QList<HistoryItem>>
HistoryDatabase::getAllHistoryWithoutRevisionTexts(int *unreadable) {
    if (!m_services)
        co_return {};
    using Read = std::pair<QList<HistoryItem>, int>;
    // Selects the columns by name to keep the long texts out of memory. The revisions come back
    // with empty content and inputPrompt and without keepCheck, so use them for lists and lookups
    // and read the chat with getHistoryItem() before showing or saving it whole.
    std::function<Read(SqlSession &)> work = [](SqlSession &session) {
        int skipped = 0;
        QList<HistoryItem> chats =
            readChats(session, QStringLiteral("SELECT * FROM history ORDER BY timestamp DESC"),
                      QStringLiteral("SELECT id, historyId, timestamp, model, isBookmarked, "
                                     "bookmarkedAt, systemPromptId, systemPromptName, "
                                     "changeType FROM revisions"),
                      {}, &skipped);
        return Read{std::move(chats), skipped};
    };
    Read read = co_await runRead(std::move(work));
    if (unreadable)
        *unreadable = read.second;
    co_return std::move(read.first);
}

QCoro::Task<std::optional<HistoryItem>> HistoryDatabase::getHistoryItem(QString id) {
    if (!m_services)
        co_return std::nullopt;
    std::function<std::optional<HistoryItem>(SqlSession &)> work =
        [id = std::move(id)](SqlSession &session) -> std::optional<HistoryItem> {
        // The same id is bound as $1 in both statements. The answer is nullopt for an unknown id,
        // and also for a chat that readChats() left out because of a damaged revision; only the
        // log tells the two apart.
        QList<HistoryItem> chats =
            readChats(session, QStringLiteral("SELECT * FROM history WHERE id = $1"),
                      QStringLiteral("SELECT * FROM revisions WHERE historyId = $1"), {id});
        if (chats.isEmpty())
            return std::nullopt;
        return std::move(chats.first());
    };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<QList<ChatSummary>> HistoryDatabase::getHistorySummaries() {
    if (!m_services)
        co_return {};
    std::function<QList<ChatSummary>(SqlSession &)> work = [](SqlSession &session) {
        // The revisions are counted in one pass over their index, which yields them sorted by
        // chat: a count per chat was one index look-up each and cost more than reading the
        // chats themselves. Both reads share one snapshot; a plain BEGIN takes no write lock.
        // The index returns a chat's revisions together; sorted by the bytes of its id below.
        std::vector<std::pair<QByteArray, qint64>> revisionCounts;
        QList<ChatSummary> chats;
        session.execute(QStringLiteral("BEGIN"), {});
        // A chat's id is text: a BLOB never equals it, as in SQL.
        session.query(QStringLiteral("SELECT historyId FROM revisions "
                                     "WHERE typeof(historyId) = 'text' ORDER BY historyId"),
                      {}, [&](const SqlCursor &row) {
                          // Counts runs of equal ids: the rows A, A, B become (A,2), (B,1). Only
                          // the last entry is compared, which works because ORDER BY brings equal
                          // ids together. The id is copied once per chat and not once per
                          // revision.
                          const QByteArrayView id = row.utf8(0);
                          if (!revisionCounts.empty() && revisionCounts.back().first == id)
                              ++revisionCounts.back().second;
                          else
                              revisionCounts.emplace_back(id.toByteArray(), 1);
                      });
        // string_view compares bytes as unsigned values, so ids with characters outside ASCII are
        // ordered as in a plain byte comparison. The sort test and the search below must use the
        // same order.
        const auto view = [](const QByteArray &bytes) {
            return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
        };
        // SQLite's BINARY order is the bytes' order in a UTF-8 database, not in a UTF-16 one
        // another program may have made.
        const auto byBytes = [&](const auto &a, const auto &b) {
            return view(a.first) < view(b.first);
        };
        // The check is one cheap pass and is usually all that is needed; the binary search below
        // would miss entries if the list were left in another order.
        if (!std::is_sorted(revisionCounts.begin(), revisionCounts.end(), byBytes))
            std::sort(revisionCounts.begin(), revisionCounts.end(), byBytes);
        const auto countOf = [&](const QByteArray &id) -> qint64 {
            // Finds the first entry that is not less than the id. That may be a different, larger
            // id or the end of the list, so equality is tested before the count is used. A chat
            // without revisions has no entry and gets 0.
            const auto found = std::lower_bound(
                revisionCounts.begin(), revisionCounts.end(), view(id),
                [&](const auto &entry, std::string_view key) { return view(entry.first) < key; });
            return found != revisionCounts.end() && view(found->first) == view(id) ? found->second
                                                                                   : 0;
        };
        // Only an estimate: chats without revisions are not in the count list, and the list of
        // chats grows if there are more of them.
        chats.reserve(static_cast<qsizetype>(revisionCounts.size()));
        session.query(
            QStringLiteral("SELECT id, timestamp, title FROM history ORDER BY timestamp DESC"), {},
            [&](const SqlCursor &row) {
                Utf8Text id = utf8Of(row, 0);
                // The count has to be taken before the next statement, which moves the id into the
                // summary. One is added there for the chat's main version, so a chat without
                // revisions shows 1 version and one with two revisions shows 3.
                const qint64 revisions = countOf(id.utf8());
                chats.append({std::move(id), integerOf(row, 1),
                              isNull(row, 2) ? std::nullopt : std::optional(utf8Of(row, 2)),
                              revisions + 1});
            });
        session.execute(QStringLiteral("COMMIT"), {});
        return chats;
    };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<QList<HistoryItem>> HistoryDatabase::getHistoryInFolder(QString folderId) {
    if (!m_services)
        co_return {};
    std::function<QList<HistoryItem>(SqlSession &)> work =
        [folderId = std::move(folderId)](SqlSession &session) {
            // The inner SELECT limits the revisions to the chats of this folder, with the folder's
            // id bound once as $1 for both statements. Unreadable chats are missing from the
            // answer and appear only in the log, as no counter is passed.
            return readChats(
                session,
                QStringLiteral("SELECT * FROM history WHERE folderId = $1 ORDER BY timestamp DESC"),
                QStringLiteral("SELECT * FROM revisions WHERE historyId IN "
                               "(SELECT id FROM history WHERE folderId = $1)"),
                {folderId});
        };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<> HistoryDatabase::clearAllHistory() {
    if (!m_services)
        co_return;
    QList<SqlValue> none;
    // The revisions are removed by the cascade, as with a single chat. Folders, tags and templates
    // are not touched.
    co_await executeOne("DELETE FROM history", std::move(none));
}

// --- folders ---

QCoro::Task<Folder> HistoryDatabase::createFolder(QString name) {
    // The id and the time are made here and not by the database, so the returned folder equals the
    // stored row. If the insert fails, the error takes the place of the result and no folder is
    // returned. The name is stored as given; checking it is left to the caller.
    Folder folder{newUuid(), std::move(name), nowMs(), false};
    if (!m_services)
        co_return folder;
    QList<SqlValue> values{folder.id, folder.name, integer(folder.createdAt),
                           flag(folder.isDefault)};
    co_await executeOne(kInsertFolder, std::move(values));
    co_return folder;
}

QCoro::Task<> HistoryDatabase::renameFolder(QString id, QString name) {
    if (!m_services)
        co_return;
    QList<SqlValue> values{std::move(name), std::move(id)};
    co_await executeOne("UPDATE folders SET name = $1 WHERE id = $2", std::move(values));
}

QCoro::Task<> HistoryDatabase::deleteFolder(QString id) {
    if (!m_services)
        co_return;
    std::function<void(SqlSession &)> job = [id = std::move(id)](SqlSession &session) {
        // The test and the delete are in one job, so no other job of this class can come between
        // them. An id that is not stored leaves isDefault false, and the delete then finds
        // nothing.
        bool isDefault = false;
        session.query(QStringLiteral("SELECT isDefault FROM folders WHERE id = $1"), {id},
                      [&](const SqlCursor &row) { isDefault = flagOf(row, 0); });
        if (isDefault)
            throw Error(QStringLiteral("Cannot delete the default folder"));
        session.execute(QStringLiteral("DELETE FROM folders WHERE id = $1"), {id});
    };
    co_await runJob(std::move(job));
}

QCoro::Task<QList<Folder>> HistoryDatabase::getAllFolders() {
    if (!m_services)
        co_return {};
    std::function<QList<Folder>(SqlSession &)> work = [](SqlSession &session) {
        QList<Folder> folders;
        // Puts the default folder first and the others by name. SQLite compares names byte by byte
        // here, so "Zoo" comes before "apple".
        session.query(QStringLiteral("SELECT * FROM folders ORDER BY isDefault DESC, name ASC"), {},
                      [&](const SqlCursor &row) { folders.append(readFolder(row)); });
        return folders;
    };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<qint64> HistoryDatabase::getHistoryCountInFolder(QString folderId) {
    if (!m_services)
        co_return 0;
    std::function<qint64(SqlSession &)> work = [folderId =
                                                    std::move(folderId)](SqlSession &session) {
        qint64 count = 0;
        session.query(QStringLiteral("SELECT COUNT(*) as count FROM history WHERE folderId = $1"),
                      {folderId}, [&](const SqlCursor &row) { count = integerOf(row, 0); });
        return count;
    };
    co_return co_await runRead(std::move(work));
}

// --- templates ---

QCoro::Task<> HistoryDatabase::saveSystemPrompt(SystemPrompt prompt) {
    if (!m_services)
        co_return;
    // A template with the same id is replaced in full, so the caller must pass every field, not
    // just the changed ones.
    QList<SqlValue> values{prompt.id,
                           prompt.name,
                           prompt.content,
                           optionalText(prompt.description),
                           flag(prompt.isDefault),
                           optionalText(prompt.category)};
    co_await executeOne("INSERT OR REPLACE INTO system_prompts (id, name, content, "
                        "description, isDefault, category) "
                        "VALUES ($1, $2, $3, $4, $5, $6)",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::deleteSystemPrompt(QString id) {
    if (!m_services)
        co_return;
    QList<SqlValue> values{std::move(id)};
    co_await executeOne("DELETE FROM system_prompts WHERE id = $1", std::move(values));
}

QCoro::Task<QList<SystemPrompt>> HistoryDatabase::getAllSystemPrompts() {
    if (!m_services)
        co_return {};
    std::function<QList<SystemPrompt>(SqlSession &)> work = [](SqlSession &session) {
        QList<SystemPrompt> prompts;
        session.query(QStringLiteral("SELECT * FROM system_prompts ORDER BY name ASC"), {},
                      [&](const SqlCursor &row) { prompts.append(readSystemPrompt(row)); });
        return prompts;
    };
    co_return co_await runRead(std::move(work));
}

// --- metered calls ---

QCoro::Task<> HistoryDatabase::saveAnalyticsEntry(AnalyticsEntry entry) {
    if (!m_services)
        co_return;
    // Fourteen values for fourteen placeholders, in the order of the column list below. This is a
    // plain INSERT, so saving the same entry a second time fails on its id instead of overwriting
    // the first.
    QList<SqlValue> values{entry.id,
                           optionalText(entry.historyId),
                           optionalInteger(entry.inputTokens),
                           optionalInteger(entry.outputTokens),
                           optionalInteger(entry.totalTokens),
                           entry.model,
                           providerIdToString(entry.provider),
                           integer(entry.requestTime),
                           integer(entry.responseTime),
                           integer(entry.duration),
                           optionalReal(entry.cost),
                           integer(entry.timestamp),
                           flag(entry.comparisonRun),
                           optionalText(entry.versionId)};
    co_await executeOne("INSERT INTO prompt_analytics (id, historyId, inputTokens, outputTokens, "
                        "totalTokens, model, provider, requestTime, responseTime, duration, cost, "
                        "timestamp, comparisonRun, versionId) VALUES ($1, $2, $3, $4, $5, $6, $7, "
                        "$8, $9, $10, $11, $12, $13, $14)",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::linkAnalyticsEntry(QString entryId, QString historyId,
                                                  QString versionId) {
    if (!m_services)
        co_return;
    // Fills in the chat and version of a call that was stored earlier. Both columns are
    // overwritten, and an entry that is no longer stored is passed over without an error.
    QList<SqlValue> values{std::move(historyId), std::move(versionId), std::move(entryId)};
    co_await executeOne("UPDATE prompt_analytics SET historyId = $1, versionId = $2 WHERE id = $3",
                        std::move(values));
}

QCoro::Task<QList<AnalyticsEntry>> HistoryDatabase::getAnalytics(std::optional<qint64> start,
                                                                 std::optional<qint64> end) {
    if (!m_services)
        co_return {};
    QList<SqlValue> values;
    // analyticsBounds() also appends the bounds to `values`, so it must have run before the list
    // is moved into the job below.
    QString sql = QStringLiteral("SELECT * FROM prompt_analytics") +
                  analyticsBounds(start, end, &values) + QStringLiteral(" ORDER BY timestamp DESC");
    std::function<QList<AnalyticsEntry>(SqlSession &)> work =
        [sql = std::move(sql), values = std::move(values)](SqlSession &session) {
            QList<AnalyticsEntry> entries;
            session.query(sql, values,
                          [&](const SqlCursor &row) { entries.append(readAnalyticsEntry(row)); });
            return entries;
        };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<AnalyticsSummary> HistoryDatabase::getAnalyticsSummary(std::optional<qint64> start,
                                                                   std::optional<qint64> end) {
    if (!m_services)
        co_return AnalyticsSummary{};
    // One pass in storage order over just the columns the summary needs; the builder orders
    // the keys by their newest call, so no sort of the rows is needed.
    QList<SqlValue> values;
    // The callback reads these columns by their position, 0 to 8, so the list and the callback
    // have to be changed together. No row is dropped for an unknown provider name at this point,
    // because the text is handed to the builder as it is.
    QString sql = QStringLiteral("SELECT provider, model, inputTokens, outputTokens, totalTokens, "
                                 "cost, duration, timestamp, rowid FROM prompt_analytics") +
                  analyticsBounds(start, end, &values);
    std::function<AnalyticsSummary(SqlSession &)> work =
        [sql = std::move(sql), values = std::move(values)](SqlSession &session) {
            AnalyticsSummaryBuilder builder;
            // One object serves for all rows. Every field set in the callback is set again for
            // each row, cost included, so no value carries over from the row before.
            AnalyticsSummaryBuilder::Call call;
            session.query(sql, values, [&](const SqlCursor &row) {
                call.provider = row.utf8(0);
                call.model = row.utf8(1);
                call.inputTokens = row.integer(2);
                call.outputTokens = row.integer(3);
                call.totalTokens = row.integer(4);
                call.cost = row.isNull(5) ? std::nullopt : std::optional<double>(row.real(5));
                call.duration = row.integer(6);
                call.timestamp = row.integer(7);
                call.sequence = row.integer(8);
                builder.add(call);
            });
            return builder.finish();
        };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<> HistoryDatabase::deleteOldAnalytics(qint64 cutoff) {
    if (!m_services)
        co_return;
    // The comparison is strict: with a cutoff of 1000 a call at 999 is deleted and one at exactly
    // 1000 stays.
    QList<SqlValue> values{integer(cutoff)};
    co_await executeOne("DELETE FROM prompt_analytics WHERE timestamp < $1", std::move(values));
}

// --- tags ---

QCoro::Task<Tag> HistoryDatabase::createTag(QString name, std::optional<QString> color) {
    // The name column is UNIQUE, so a name in use makes the insert fail and no tag is returned.
    // The comparison is by bytes: "Work" and "work" are two names to the database, and a stricter
    // rule has to be applied before this call.
    Tag tag{newUuid(), std::move(name), std::move(color), nowMs()};
    if (!m_services)
        co_return tag;
    QList<SqlValue> values{tag.id, tag.name, optionalText(tag.color), integer(tag.createdAt)};
    co_await executeOne("INSERT INTO tags (id, name, color, createdAt) VALUES ($1, $2, $3, $4)",
                        std::move(values));
    co_return tag;
}

QCoro::Task<> HistoryDatabase::updateTag(QString id, QString name, std::optional<QString> color) {
    if (!m_services)
        co_return;
    // The numbers in the statement decide which value goes where, so the id may stand first
    // although it is used last. Both name and color are overwritten; nullopt removes the color. A
    // name that another tag has makes the statement fail.
    QList<SqlValue> values{std::move(id), std::move(name), optionalText(color)};
    co_await executeOne("UPDATE tags SET name = $2, color = $3 WHERE id = $1", std::move(values));
}

QCoro::Task<> HistoryDatabase::deleteTag(QString id) {
    if (!m_services)
        co_return;
    // The links of this tag in version_tags go with it through their foreign key, so no version
    // keeps pointing to it.
    QList<SqlValue> values{std::move(id)};
    co_await executeOne("DELETE FROM tags WHERE id = $1", std::move(values));
}

QCoro::Task<QList<Tag>> HistoryDatabase::getAllTags() {
    if (!m_services)
        co_return {};
    std::function<QList<Tag>(SqlSession &)> work = [](SqlSession &session) {
        QList<Tag> tags;
        session.query(QStringLiteral("SELECT * FROM tags ORDER BY name ASC"), {},
                      [&](const SqlCursor &row) { tags.append(readTag(row)); });
        return tags;
    };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<> HistoryDatabase::addTagToVersion(QString versionId, VersionType versionType,
                                               QString tagId) {
    if (!m_services)
        co_return;
    // If the version carries the tag already, the UNIQUE constraint drops the new row together
    // with its fresh id, and the old link and its time stay. OR IGNORE does not cover foreign
    // keys, so a tag id that is not stored is still an error.
    QList<SqlValue> values{newUuid(), std::move(versionId), versionTypeToString(versionType),
                           std::move(tagId), integer(nowMs())};
    co_await executeOne("INSERT OR IGNORE INTO version_tags (id, versionId, "
                        "versionType, tagId, createdAt) "
                        "VALUES ($1, $2, $3, $4, $5)",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::removeTagFromVersion(QString versionId, VersionType versionType,
                                                    QString tagId) {
    if (!m_services)
        co_return;
    QList<SqlValue> values{std::move(versionId), versionTypeToString(versionType),
                           std::move(tagId)};
    co_await executeOne("DELETE FROM version_tags WHERE versionId = $1 AND "
                        "versionType = $2 AND tagId = $3",
                        std::move(values));
}

QCoro::Task<QList<Tag>> HistoryDatabase::getTagsForVersion(QString versionId,
                                                           VersionType versionType) {
    if (!m_services)
        co_return {};
    // The version type is part of the condition because ids are unique only within their own
    // table. This is the single-version form of what VersionTagReader does for many.
    QList<SqlValue> values{std::move(versionId), versionTypeToString(versionType)};
    std::function<QList<Tag>(SqlSession &)> work = [values =
                                                        std::move(values)](SqlSession &session) {
        QList<Tag> tags;
        session.query(QStringLiteral("SELECT t.id, t.name, t.color, t.createdAt FROM tags t "
                                     "INNER JOIN version_tags vt ON t.id = vt.tagId "
                                     "WHERE vt.versionId = $1 AND vt.versionType = $2 "
                                     "ORDER BY t.name ASC"),
                      values, [&](const SqlCursor &row) { tags.append(readTag(row)); });
        return tags;
    };
    co_return co_await runRead(std::move(work));
}

QCoro::Task<QList<VersionTag>> HistoryDatabase::getVersionsByTag(QString tagId) {
    if (!m_services)
        co_return {};
    std::function<QList<VersionTag>(SqlSession &)> work = [tagId = std::move(tagId)](
                                                              SqlSession &session) {
        QList<VersionTag> links;
        session.query(
            QStringLiteral("SELECT * FROM version_tags WHERE tagId = $1 ORDER BY createdAt DESC"),
            {tagId}, [&](const SqlCursor &row) { links.append(readVersionTag(row)); });
        return links;
    };
    co_return co_await runRead(std::move(work));
}

// --- skills ---

QCoro::Task<> HistoryDatabase::saveSkill(Skill skill) {
    if (!m_services)
        co_return;
    // The two structured fields are stored as JSON text, which readSkill() parses again. Tags are
    // not written here; they live in version_tags under the skill's id, and replacing the skill
    // row leaves those links alone because they have no foreign key to it.
    QList<SqlValue> values{skill.id,
                           skill.name,
                           skill.description,
                           jsonToText(toJson(skill.frameworks)),
                           jsonToText(toJson(skill.skillPackage)),
                           integer(skill.timestamp),
                           flag(skill.isBookmarked),
                           optionalInteger(skill.bookmarkedAt),
                           optionalText(skill.folderId),
                           integer(skill.version),
                           optionalText(skill.parentId)};
    co_await executeOne("INSERT OR REPLACE INTO skills (id, name, description, "
                        "frameworks, skillPackage, timestamp, isBookmarked, "
                        "bookmarkedAt, folderId, version, parentId) "
                        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                        std::move(values));
}

QCoro::Task<QList<Skill>> HistoryDatabase::getAllSkills(int *unreadable) {
    if (!m_services)
        co_return {};
    using Read = std::pair<QList<Skill>, int>;
    std::function<Read(SqlSession &)> work = [](SqlSession &session) {
        QList<Skill> skills;
        int skipped = 0;
        session.query(QStringLiteral("SELECT * FROM skills ORDER BY timestamp DESC"), {},
                      [&](const SqlCursor &row) {
                          // The catch is inside the row callback, so one bad skill is logged and
                          // counted while the query goes on with the next. The log line takes the
                          // id from the row again, since the skill object no longer exists in the
                          // catch block.
                          try {
                              Skill skill = readSkill(row);
                              if (skill.id.isEmpty())
                                  throw Error(QStringLiteral("the skill has no id"));
                              skills.append(std::move(skill));
                          } catch (const Error &error) {
                              logUnreadable("skills", textOf(row, row.columnIndex(u"id")),
                                            error.message());
                              ++skipped;
                          }
                      });
        // Without skills there is nothing to attach tags to, and the queries for tags are spared.
        if (skills.isEmpty())
            return Read{std::move(skills), skipped};
        VersionTagReader tags(session);
        tags.reserve(VersionType::skill, skills.size());
        for (const Skill &skill : skills)
            tags.add(VersionType::skill, skill.id);
        tags.read(session);
        // Only skills are added to this reader, in list order, so a skill's slot is its position
        // in the list. The list must not be sorted or filtered between add() and take().
        for (qsizetype i = 0; i < skills.size(); ++i)
            skills[i].tags = tags.take(static_cast<int>(i));
        return Read{std::move(skills), skipped};
    };
    Read read = co_await runRead(std::move(work));
    if (unreadable)
        *unreadable = read.second;
    co_return std::move(read.first);
}

QCoro::Task<> HistoryDatabase::deleteSkill(QString id) {
    if (!m_services)
        co_return;
    QList<SqlValue> values{std::move(id)};
    co_await executeOne("DELETE FROM skills WHERE id = $1", std::move(values));
}

QCoro::Task<> HistoryDatabase::updateSkillBookmark(QString id, bool bookmarked) {
    if (!m_services)
        co_return;
    // The bookmark time is taken here, when the call is made and not when the job runs. Removing
    // the bookmark stores NULL, so no old time stays behind.
    QList<SqlValue> values{flag(bookmarked), bookmarked ? integer(nowMs()) : SqlValue(),
                           std::move(id)};
    co_await executeOne("UPDATE skills SET isBookmarked = $1, bookmarkedAt = $2 WHERE id = $3",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::moveSkillToFolder(QString id, std::optional<QString> folderId) {
    if (!m_services)
        co_return;
    // With nullopt the skill belongs to no folder. A folder id that is not stored is refused where
    // the column has its foreign key.
    QList<SqlValue> values{optionalText(folderId), std::move(id)};
    co_await executeOne("UPDATE skills SET folderId = $1 WHERE id = $2", std::move(values));
}

// --- import and watching ---

QCoro::Task<> HistoryDatabase::insertFolder(Folder folder) {
    if (!m_services)
        co_return;
    // Keeps the id and time the folder came with, unlike createFolder(), which makes new ones. If
    // the id exists already, the stored folder stays unchanged and nothing is reported.
    QList<SqlValue> values{folder.id, folder.name, integer(folder.createdAt),
                           flag(folder.isDefault)};
    co_await executeOne("INSERT OR IGNORE INTO folders (id, name, createdAt, isDefault) VALUES "
                        "($1, $2, $3, $4)",
                        std::move(values));
}

QCoro::Task<> HistoryDatabase::insertTag(Tag tag) {
    if (!m_services)
        co_return;
    // The row is ignored if either its id or its name is taken. In the second case the tag's own
    // id does not get into the table, and links that use it would be refused, so a caller that
    // imports links has to find the existing tag by its name.
    QList<SqlValue> values{tag.id, tag.name, optionalText(tag.color), integer(tag.createdAt)};
    co_await executeOne("INSERT OR IGNORE INTO tags (id, name, color, createdAt) VALUES ($1, $2, "
                        "$3, $4)",
                        std::move(values));
}

QCoro::Task<qint64> HistoryDatabase::dataVersion() {
    if (!m_services)
        co_return 0;
    // SQLite changes this number when another connection has written to the file, but not for
    // writes made through this one. A single value says nothing: compare it with an earlier one
    // from the same connection to notice changes by other processes.
    std::function<qint64(SqlSession &)> work = [](SqlSession &session) {
        qint64 version = 0;
        session.query(QStringLiteral("PRAGMA data_version"), {},
                      [&](const SqlCursor &row) { version = integerOf(row, 0); });
        return version;
    };
    co_return co_await runRead(std::move(work));
}

} // namespace quilltide

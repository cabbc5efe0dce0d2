#pragma once

#include "host/databaseservice.h"
#include "model/records.h"
#include "model/utf8text.h"
#include "storage/analyticssummary.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class HostServices;

// What a listing of the chats shows of each: no texts but the title.
struct ChatSummary {
    // As stored: a listing prints these and nothing else, so they skip the trip through UTF-16.
    Utf8Text id;
    qint64 timestamp = 0;
    std::optional<Utf8Text> title;
    qint64 versionCount = 1;

    bool operator==(const ChatSummary &) const = default;
};

// The history database "quilltide.db", the only code that speaks SQL: chats and their
// versions, folders, tags and their links, user templates, saved skills and metered calls.
// The first operation opens the file through the host's database service and creates or
// upgrades the schema once; every operation then runs as one job on the database thread and
// passes SQLite's error to its caller. Called from the GUI thread.
//
// Outside the host (no services) the database is skipped: writes do nothing, reads answer
// empty lists, zero or an empty summary, and createFolder / createTag answer the record they
// would have stored.
class HistoryDatabase final {
public:
    explicit HistoryDatabase(HostServices *services);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    bool isInsideHost() const { return m_services != nullptr; }

    // The service with the schema in place; nullptr outside the host.
    QCoro::Task<DatabaseService *> getDb();

    // Writes the chat and then every one of its revisions, all or nothing. Replacing the chat
    // row cascades to its revision rows (and clears historyId of its metered calls), so pass
    // the complete chat: revisions left out are gone from the database.
    QCoro::Task<> saveHistoryItem(HistoryItem item);
    // Fails on the foreign key when the chat has no row.
    QCoro::Task<> saveRevision(QString historyId, Revision revision);
    // The chat's own row only, inserted or updated in place: its revisions, their tags and the
    // links of its metered calls stay as they are.
    QCoro::Task<> saveChatRow(HistoryItem item);
    QCoro::Task<> updateRevisionContent(QString id, QString content);
    // The keep-checks of a chat's first version (main) or of a revision; nullopt clears them.
    QCoro::Task<> updateKeepCheck(VersionType type, QString id, std::optional<QString> keepCheck);
    QCoro::Task<> updateRevisionBookmark(QString id, bool isBookmarked,
                                         std::optional<qint64> bookmarkedAt);
    QCoro::Task<> deleteHistoryItem(QString id);
    QCoro::Task<> deleteRevision(QString id);
    // Newest first, each with its revisions (oldest first) and the tags of every version. A
    // chat with a row that cannot be read (no id, an unknown change type) is logged and left
    // out, its rows untouched; `unreadable` counts those chats.
    QCoro::Task<QList<HistoryItem>> getAllHistory(int *unreadable = nullptr);
    // As getAllHistory(), with every revision's content and inputPrompt left empty.
    QCoro::Task<QList<HistoryItem>> getAllHistoryWithoutRevisionTexts(int *unreadable = nullptr);
    QCoro::Task<QList<HistoryItem>> getHistoryInFolder(QString folderId);
    // One chat as getAllHistory() gives it; nullopt when there is no such chat.
    QCoro::Task<std::optional<HistoryItem>> getHistoryItem(QString id);
    // Newest first, without reading any chat's texts.
    QCoro::Task<QList<ChatSummary>> getHistorySummaries();
    QCoro::Task<> clearAllHistory();

    QCoro::Task<Folder> createFolder(QString name);
    QCoro::Task<> renameFolder(QString id, QString name);
    // Fails with "Cannot delete the default folder" for the default folder. Chats and skills
    // in the folder lose their folder.
    QCoro::Task<> deleteFolder(QString id);
    // The default folder first, then by name.
    QCoro::Task<QList<Folder>> getAllFolders();
    QCoro::Task<qint64> getHistoryCountInFolder(QString folderId);

    QCoro::Task<> saveSystemPrompt(SystemPrompt prompt);
    QCoro::Task<> deleteSystemPrompt(QString id);
    QCoro::Task<QList<SystemPrompt>> getAllSystemPrompts();

    QCoro::Task<> saveAnalyticsEntry(AnalyticsEntry entry);
    // Names the chat and version that a metered comparison call's answer became when kept.
    QCoro::Task<> linkAnalyticsEntry(QString entryId, QString historyId, QString versionId);
    // Newest first; both bounds inclusive, either may be left out.
    QCoro::Task<QList<AnalyticsEntry>> getAnalytics(std::optional<qint64> start = std::nullopt,
                                                    std::optional<qint64> end = std::nullopt);
    QCoro::Task<AnalyticsSummary> getAnalyticsSummary(std::optional<qint64> start = std::nullopt,
                                                      std::optional<qint64> end = std::nullopt);
    // Removes the calls recorded before `cutoff`.
    QCoro::Task<> deleteOldAnalytics(qint64 cutoff);

    // Fails on the UNIQUE constraint when the name is taken.
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> color = std::nullopt);
    // Renames and recolours; fails on the UNIQUE constraint when the name is another tag's.
    QCoro::Task<> updateTag(QString id, QString name, std::optional<QString> color);
    // Its links go with it.
    QCoro::Task<> deleteTag(QString id);
    QCoro::Task<QList<Tag>> getAllTags();
    // An existing link is left as it is.
    QCoro::Task<> addTagToVersion(QString versionId, VersionType versionType, QString tagId);
    QCoro::Task<> removeTagFromVersion(QString versionId, VersionType versionType, QString tagId);
    // By tag name.
    QCoro::Task<QList<Tag>> getTagsForVersion(QString versionId, VersionType versionType);
    // Newest link first.
    QCoro::Task<QList<VersionTag>> getVersionsByTag(QString tagId);

    QCoro::Task<> saveSkill(Skill skill);
    // Newest first, each with its tags. A row that cannot be read (bad JSON, no id) is logged
    // and left out, untouched; `unreadable` counts them.
    QCoro::Task<QList<Skill>> getAllSkills(int *unreadable = nullptr);
    QCoro::Task<> deleteSkill(QString id);
    QCoro::Task<> updateSkillBookmark(QString id, bool bookmarked);
    QCoro::Task<> moveSkillToFolder(QString id, std::optional<QString> folderId);

    // Importing: the record under its own id; a row with that id already is left as it is.
    QCoro::Task<> insertFolder(Folder folder);
    QCoro::Task<> insertTag(Tag tag);
    // SQLite's data version of this connection: it changes when another connection (another
    // process) commits to the file, and only then. 0 outside the host.
    QCoro::Task<qint64> dataVersion();

private:
    struct OpeningState;

    // Runs `work` as one database job, after the opening sequence when it has not run yet.
    QCoro::Task<> runJob(std::function<void(SqlSession &)> work);
    template <typename T> QCoro::Task<T> runRead(std::function<T(SqlSession &)> work);
    // One statement as one job.
    QCoro::Task<> executeOne(const char *sql, QList<SqlValue> values);

    HostServices *m_services;
    std::shared_ptr<OpeningState> m_opening;
};

} // namespace quilltide

#pragma once

#include "storage/appstate.h"
#include "storage/chatindex.h"
#include "storage/storedocument.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class HistoryDatabase;
class KeyVault;
class LocalStorage;

// One version of a chat that carries a given tag. A revision's content is there only while its
// chat's revision texts are held (see openChat()).
struct TaggedVersion {
    QString chatId;
    int versionIndex = 0;
    QString content;
};

// The application's single in-memory state and every action that changes it. Views follow the
// fine-grained change signals. Writes go to memory first and then through to the database
// without blocking (folder actions ask the database first); a failed write-through is logged.
// Built without a database and vault the store runs "outside the host": database and vault
// work is skipped and loads end empty.
class AppStore final : public QObject {
    Q_OBJECT
public:
    // `database` and `vault` are both null outside the host. The store reads its persisted
    // document from `storage` at once.
    AppStore(LocalStorage &storage, QList<SystemPrompt> builtInTemplates, HistoryDatabase *database,
             KeyVault *vault, QObject *parent = nullptr);
    ~AppStore() override;

    static constexpr char kStorageKey[] = "quilltide-storage";

    // Write-throughs still running; shared with them, since they may outlive the store.
    struct WriteCounter {
        int pending = 0;
        QPointer<AppStore> store;
        QString failure; // of the first write-through that failed
    };

    const AppState &state() const { return m_state; }
    const AppSettings &settings() const { return m_state.settings; }
    bool insideHost() const { return m_database != nullptr; }

    // Start-up: each load whose flag is still false, started without waiting for the others.
    void startLoads();

    // History and versions. Inside the host the revisions' content and inputPrompt are held
    // only for the chat that is open (and chats made in this run until another chat opens);
    // the others' are read from the database when they are opened.
    QCoro::Task<> loadHistory();
    // Adds the chats that another process (the command line, the MCP server, an import) stored
    // since the history was read, each in its place by time, with the folders and tags they
    // may have brought. Answers how many; chats held already are left as they are.
    QCoro::Task<int> addChatsStoredElsewhere();
    // Makes `chatId` the open chat: the texts of the chats held before are let go, and the
    // chat's own are read afresh from the database unless they are held already.
    QCoro::Task<> openChat(QString chatId);
    // No chat is open: every held revision text is let go.
    void closeChat();
    // Whether the chat's revisions carry their content and inputPrompt in memory.
    bool holdsRevisionTexts(const QString &chatId) const;
    // The new chat; it heads `history` before this returns.
    HistoryItem addToHistory(const QString &originalPrompt, const QString &refinedPrompt,
                             const QString &title, const QString &model,
                             const std::optional<QString> &category = std::nullopt);
    // The revision as held in the chat's list (valid until that list changes next), or null
    // when no chat has `chatId`.
    Revision *addRevision(const QString &chatId, const QString &content, const QString &model,
                          const QString &inputPrompt, const QString &systemPromptId,
                          const QString &systemPromptName, ChangeType changeType);
    void updateVersion(const QString &chatId, int versionIndex, const QString &content);
    // The keep-checks found for one version (JSON text), or nullopt for none.
    void setKeepCheck(const QString &chatId, int versionIndex,
                      const std::optional<QString> &keepCheck);
    void deleteVersion(const QString &chatId, int versionIndex);
    const HistoryItem *getHistoryItem(const QString &chatId) const;
    void deleteHistoryItem(const QString &chatId);
    void renameHistoryItem(const QString &chatId, const QString &title);
    void clearHistory();
    void toggleBookmark(const QString &chatId, std::optional<int> versionIndex = std::nullopt);
    QCoro::Task<> moveHistoryToFolder(const QString &chatId, const QString &folderId);
    QList<TaggedVersion> getVersionsByTag(const QString &tagId) const;

    // Settings, templates and keys.
    // A shallow change of the settings; persisted with the document only.
    void updateSettings(const std::function<void(AppSettings &)> &change);
    QString getActiveApiKey() const;
    // The selected template, or null when there is none at all.
    const SystemPrompt *getSelectedPrompt() const;
    SystemPrompt addSystemPrompt(SystemPrompt prompt);
    void updateSystemPrompt(const QString &id, const std::function<void(SystemPrompt &)> &change);
    void deleteSystemPrompt(const QString &id);
    QCoro::Task<> loadApiKeysFromSecureStorage();
    QCoro::Task<> saveApiKeysToSecureStorage(ApiKeys keys);
    // Writes only the keys of `changed`, merged into the vault as it is on disk: a key another
    // process saved since the keys were loaded is kept.
    QCoro::Task<> saveChangedApiKeys(ApiKeys keys, QList<ProviderId> changed);
    // The desktop keyring gave no secret for the vault, whose file is left untouched.
    bool isVaultLocked() const;
    // Sets the vault's file aside and starts an empty one; every key becomes "". Answers
    // where the old file went. Failures are passed on.
    QCoro::Task<QString> startNewVault();
    // The vault's file is there but this run's pass phrase does not open it; it is left as
    // it is until keys are saved (which start a new vault and keep the old file).
    bool vaultDoesNotOpen() const;
    // The newest set-aside or kept vault file that may hold keys; empty when there is none.
    const QString &setAsideVault() const { return m_setAsideVault; }
    // Puts setAsideVault() back as the vault (the current file is set aside, not removed)
    // and reads the keys from it. Answers the restored file's former path; failures are
    // passed on.
    QCoro::Task<QString> restoreSetAsideVault();

    // Folders and tags. Names are checked as ItemName says, and must differ from every other
    // folder's (tag's) after normalisation and case folding.
    // Why `name` cannot name a folder (other than `exceptId`); empty when it can.
    QString folderNameProblem(const QString &name,
                              const std::optional<QString> &exceptId = std::nullopt) const;
    QString tagNameProblem(const QString &name) const;
    QCoro::Task<> loadFolders();
    // The templates the database holds join (or replace, by id) those of the document; user
    // templates only the document holds are written to the database.
    QCoro::Task<> loadTemplates();
    QCoro::Task<> createFolder(QString name);
    QCoro::Task<> renameFolder(QString folderId, QString name);
    // Fails (after logging) when the database refuses, e.g. for the default folder.
    QCoro::Task<> deleteFolder(QString folderId);
    void selectFolder(const std::optional<QString> &folderId);
    const Folder *getDefaultFolder() const;
    QCoro::Task<> loadTags();
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> color);
    // Fails (after logging) when the database refuses, e.g. for a name another tag has.
    QCoro::Task<> updateTag(QString tagId, QString name, std::optional<QString> color);
    QCoro::Task<> deleteTag(QString tagId);
    // How many versions carry the tag.
    int tagUseCount(const QString &tagId) const;
    QCoro::Task<> addTagToVersion(QString versionId, VersionType type, QString tagId);
    QCoro::Task<> removeTagFromVersion(QString versionId, VersionType type, QString tagId);

    // Skills; failures are passed on.
    QCoro::Task<> loadSkills();
    QCoro::Task<> saveSkill(Skill skill);
    QCoro::Task<> deleteSkill(QString skillId);
    void toggleSkillBookmark(const QString &skillId);
    QCoro::Task<> moveSkillToFolder(QString skillId, std::optional<QString> folderId);
    QCoro::Task<> addTagToSkill(QString skillId, QString tagId);
    QCoro::Task<> removeTagFromSkill(QString skillId, QString tagId);

    // Writes the persisted document now rather than at the end of this event-loop turn.
    void persistNow();

    // Changes the settings for this run only: the persisted document keeps the settings as
    // they were (the command line's per-call options).
    void overrideSettingsForThisRun(const std::function<void(AppSettings &)> &change);

    // Resolves once every write-through started so far has ended.
    QCoro::Task<> waitForWrites();
    // The message of the first write-through that failed in this run; empty when none did.
    QString firstWriteFailure() const;
    // Why the last loadHistory() could not read the database; empty when it could.
    const QString &historyLoadFailure() const { return m_historyLoadFailure; }

Q_SIGNALS:
    void historyChanged();
    void foldersChanged();
    void tagsChanged();
    void skillsChanged();
    void settingsChanged();
    void loadStateChanged();
    // The last pending write-through ended.
    void writesSettled();
    // A write-through failed: what the user changed is not stored.
    void writeFailed(const QString &message);
    // The keys found in the stored document were moved to the vault, or could not be.
    void keysMoved();
    // The keys found in the stored document could not be moved to the vault; they stay in the
    // document. `message` says why, for the user.
    void keysNotMoved(const QString &message);
    // Loading the keys found the vault locked; `message` says so to the user.
    void vaultLocked(const QString &message);
    // A load left out rows it could not read (they stay in the database); `message` says how
    // many, for the user.
    void rowsNotShown(const QString &message);
    // vaultDoesNotOpen() or setAsideVault() may have changed.
    void vaultStateChanged();

private:
    HistoryItem *findChat(const QString &chatId);
    // Lets go of the revision texts of every held chat but `keep`.
    void releaseRevisionTexts(const std::optional<QString> &keep);
    Skill *findSkill(const QString &skillId);
    HistoryDatabase &database() const;
    // Starts a write without waiting; a failure is logged with `failureLine`.
    void writeThrough(QCoro::Task<> write, const char *failureLine);
    void schedulePersist();
    // Looks for set-aside vault files again.
    QCoro::Task<> refreshSetAsideVault();
    static QCoro::Task<> moveKeysToVault(QPointer<AppStore> store, KeyVault *vault,
                                         ApiKeys fromDocument);

    LocalStorage &m_storage;
    StoreDocument m_document;
    QList<SystemPrompt> m_builtIns;
    HistoryDatabase *m_database;
    KeyVault *m_vault;
    AppState m_state;
    mutable ChatIndex m_chatIndex;
    bool m_persistScheduled = false;
    std::shared_ptr<WriteCounter> m_writes;
    std::optional<AppSettings> m_persistedSettings;
    QString m_historyLoadFailure;
    QSet<QString> m_heldTexts; // chats whose revisions carry their texts
    std::optional<QString> m_openChat;
    bool m_movingKeys = false;
    bool m_holdDocument = false;     // the document holds keys the vault could not take
    bool m_persistAfterMove = false; // a change came while the keys were being moved
    ApiKeys m_documentKeys;
    QString m_setAsideVault;
};

} // namespace quilltide

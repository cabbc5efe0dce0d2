/*
 * Holds the application's state in memory and mirrors it to a settings document, a database and a
 * key vault. The constructor reads the document, and startLoads() then brings in what the database
 * and the vault hold. Edits made through writeThrough() change memory and signal first, and the
 * database write follows in the background; several folder, tag and skill operations wait for the
 * database before they touch memory. Document writes are gathered by schedulePersist(). Many
 * coroutines keep a QPointer to the store, since it may be destroyed while they wait.
 */
#include "storage/appstore.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "model/appsettings.h"
#include "model/ids.h"
#include "model/itemname.h"
#include "model/versions.h"
#include "storage/historydatabase.h"
#include "storage/keyvault.h"
#include "storage/localstorage.h"

#include <QTimer>

#include <algorithm>

namespace quilltide {

namespace {

// The failure line is a literal: a QString built inside a co_await expression trips a GCC 12
// bug that destroys such temporaries twice.
QCoro::Task<> logFailure(QCoro::Task<> write, const char *failureLine) {
    // The failure ends in the log: a caller that awaits this sees a normal return, and writeFailed
    // is not emitted. These writes are not counted in m_writes either, so waitForWrites() does not
    // wait for them.
    try {
        co_await std::move(write);
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << failureLine << error.message();
    } catch (const std::exception &error) {
        qCCritical(lcStore).noquote() << failureLine << error.what();
    }
}

// Keeps flag and time in step: a bookmark that is on has a time, one that is off has none.
// Switching it off and on again gives it a new time.
void setBookmark(bool &isBookmarked, std::optional<qint64> &bookmarkedAt, bool on) {
    isBookmarked = on;
    bookmarkedAt = on ? std::optional<qint64>(nowMs()) : std::nullopt;
}

// A missing list counts as a list without the tag.
bool hasTag(const std::optional<QList<Tag>> &tags, const QString &tagId) {
    return tags && std::any_of(tags->begin(), tags->end(),
                               [&tagId](const Tag &tag) { return tag.id == tagId; });
}

// Adding the same tag twice leaves one copy, compared by id. The list is created when the first
// tag arrives.
void addTag(std::optional<QList<Tag>> &tags, const Tag &tag) {
    if (hasTag(tags, tag.id))
        return;
    if (!tags)
        tags.emplace();
    tags->append(tag);
}

void dropTag(std::optional<QList<Tag>> &tags, const QString &tagId) {
    if (tags)
        tags->removeIf([&tagId](const Tag &tag) { return tag.id == tagId; });
}

} // namespace

// Reads the document, copies aside what a later write would lose, then settles where API keys
// found in it belong. Database and vault may both be null. The two key branches return early, so
// the migration write at the end is reached only by a document without keys.
AppStore::AppStore(LocalStorage &storage, QList<SystemPrompt> builtInTemplates,
                   HistoryDatabase *database, KeyVault *vault, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_document(builtInTemplates)
    , m_builtIns(std::move(builtInTemplates))
    , m_database(database)
    , m_vault(vault)
    , m_writes(std::make_shared<WriteCounter>(WriteCounter{0, this, {}})) {
    // The document is what the next start reads: a write that fails is shown, not only logged.
    connect(&m_storage, &LocalStorage::writeFailed, this, &AppStore::writeFailed);
    const QString text = m_storage.item(QString::fromLatin1(kStorageKey)).value_or(QString());
    StoreDocument::Loaded loaded = m_document.read(text);
    m_state = std::move(loaded.state);
    if (loaded.unreadable) {
        // Kept once before the next change overwrites it.
        m_storage.keepUnreadableCopy(text.toUtf8());
        qCWarning(lcStore) << "Ignoring unreadable stored settings";
    }
    // What a newer release wrote may hold settings this one drops: kept before any write.
    if (loaded.newerVersion && !m_storage.isReadOnly())
        m_storage.keepCopyOfFile(QStringLiteral(".v%1-%2").arg(*loaded.newerVersion).arg(nowMs()));
    // Keys found in the document (older releases kept them there) reach the vault before
    // the document is written without them; until then, and if that fails, it stays as it is.
    const ApiKeys documentKeys = m_state.settings.apiKeys;
    if (documentKeys != ApiKeys()) {
        m_documentKeys = documentKeys;
        if (!m_vault) {
            m_holdDocument = true; // outside the host there is nowhere safer to keep them
            return;
        }
        // Set before the call because a QCoro task starts running at once and clears the flag when
        // it ends. Set afterwards, it could stay on for good and hold back the document.
        m_movingKeys = true;
        moveKeysToVault(this, m_vault, documentKeys);
        return;
    }
    if (loaded.migrated)
        persistNow();
}

// Static in style: the store comes as a QPointer because the move may outlive it. It merges the
// document's keys into the vault, then lets the document be written, without its keys on success
// and with them on failure.
QCoro::Task<> AppStore::moveKeysToVault(QPointer<AppStore> store, KeyVault *vault,
                                        ApiKeys fromDocument) {
    QString failure;
    {
        try {
            ApiKeys keys = co_await vault->getAllApiKeys();
            QList<ProviderId> added;
            for (const ProviderId id : keyedProviderIds()) {
                // A key already in the vault wins. If the vault has a key for one provider and the
                // document has keys for that one and a second, only the second is added.
                if (keys.key(id).isEmpty() && !fromDocument.key(id).isEmpty()) {
                    keys.setKey(id, fromDocument.key(id));
                    added.append(id);
                }
            }
            // With nothing to add the vault is not written, and the empty failure still lets the
            // document drop its keys.
            if (!added.isEmpty())
                co_await vault->saveApiKeys(keys, added);
        } catch (const Error &error) {
            failure = error.message();
        }
    }
    // Without a store nothing is written: the document still has its keys, and the next start goes
    // through the merge again.
    if (!store)
        co_return;
    // Cleared first, since persistNow() would otherwise just postpone the write again.
    store->m_movingKeys = false;
    if (failure.isEmpty()) {
        qCInfo(lcStore).noquote() << "Moved the API keys of the stored settings to the key vault";
        // The write that follows covers whatever was postponed during the move.
        store->m_persistAfterMove = false;
        store->persistNow();
    } else {
        // Set before the write below, so that persistNow() puts the document's keys back into what
        // it writes.
        store->m_holdDocument = true;
        qCWarning(lcStore).noquote()
            << "Could not move the API keys of the stored settings to the key vault:" << failure
            << "- the stored settings keep them";
        // Other changes are still written; the keys stay in the document as they were.
        if (std::exchange(store->m_persistAfterMove, false))
            store->persistNow();
        // Queued: the move may end before the window has connected to the store.
        const QString message =
            QStringLiteral("Could not move the saved API keys into the vault: ") + failure;
        QTimer::singleShot(0, store, [store, message] { Q_EMIT store->keysNotMoved(message); });
    }
    // Emitted after success and failure alike, because loadApiKeysFromSecureStorage() waits for it
    // before it reads the vault.
    Q_EMIT store->keysMoved();
}

// A scheduled write hangs on a timer whose context is this store, so it would not fire after
// destruction. The pending state is handed to persistNow() here instead.
AppStore::~AppStore() {
    if (m_persistScheduled)
        persistNow();
}

// Throws where the other methods quietly skip the database. The skill operations use it, so
// outside the host their callers get an error and not a change that is kept in memory alone.
HistoryDatabase &AppStore::database() const {
    if (!m_database)
        throw Error(QStringLiteral("The database is not available outside the host"));
    return *m_database;
}

namespace {

// Outlives the store: a write may end after the store is gone.
QCoro::Task<> trackWrite(std::shared_ptr<AppStore::WriteCounter> counter, QCoro::Task<> write,
                         const char *failureLine) {
    QString failure;
    try {
        co_await std::move(write);
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        qCCritical(lcStore).noquote() << failureLine << failure;
        // Keeps the first failure for firstWriteFailure(). Later ones are still logged and
        // signalled, but do not replace it.
        if (counter->failure.isEmpty())
            counter->failure = failure;
        if (counter->store)
            Q_EMIT counter->store->writeFailed(failure);
    }
    // Runs after success and failure alike. With two writes pending, the first to end brings the
    // count to 1 and stays quiet; the second brings it to 0 and emits writesSettled.
    if (--counter->pending == 0 && counter->store)
        Q_EMIT counter->store->writesSettled();
}

} // namespace

// Starts the write and returns without waiting. The count goes up before trackWrite() runs,
// because a task that ends without suspending takes it down again within this call. Callers change
// memory first, so a failed write leaves the newer value in memory and reports through
// writeFailed.
void AppStore::writeThrough(QCoro::Task<> write, const char *failureLine) {
    ++m_writes->pending;
    trackWrite(m_writes, std::move(write), failureLine);
}

QString AppStore::firstWriteFailure() const {
    return m_writes->failure;
}

// Tests again after the signal, because a slot or another coroutine may have started a new write
// by then. Returns at once when nothing is pending.
QCoro::Task<> AppStore::waitForWrites() {
    while (m_writes->pending > 0)
        co_await nextSignal(this, &AppStore::writesSettled);
}

// Changes the settings in use but not the stored ones. The snapshot is taken on the first call
// only; a second override would otherwise store the values of the first. No document write is
// scheduled, as nothing stored has changed.
void AppStore::overrideSettingsForThisRun(const std::function<void(AppSettings &)> &change) {
    if (!m_persistedSettings)
        m_persistedSettings = m_state.settings;
    change(m_state.settings);
    Q_EMIT settingsChanged();
}

// Gathers the edits of one event-loop turn into a single document write: five calls in a row start
// one timer, and the write contains the state after the fifth.
void AppStore::schedulePersist() {
    if (m_persistScheduled)
        return;
    m_persistScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // persistNow() may have been called directly in the meantime. It clears the flag, and the
        // timer then has nothing left to do.
        if (m_persistScheduled)
            persistNow();
    });
}

void AppStore::persistNow() {
    m_persistScheduled = false;
    if (m_movingKeys) {
        // Written once the move has ended, with or without the keys.
        m_persistAfterMove = true;
        return;
    }
    // Keys the vault could not take stay in the document as they were; nothing else waits.
    const ApiKeys kept = m_holdDocument ? m_documentKeys : ApiKeys{};
    // While an override is active, the settings come from the snapshot and the rest from the live
    // state, so a run-only value does not reach the document.
    if (m_persistedSettings) {
        AppState persisted = m_state;
        persisted.settings = *m_persistedSettings;
        m_storage.setItem(QString::fromLatin1(kStorageKey), m_document.write(persisted, kept));
        return;
    }
    m_storage.setItem(QString::fromLatin1(kStorageKey), m_document.write(m_state, kept));
}

// Starts the loads without waiting for them, so they interleave at their co_awaits and finish in
// no fixed order. Those with a loaded flag set it and emit loadStateChanged when they end.
void AppStore::startLoads() {
    if (!m_state.apiKeysLoaded)
        loadApiKeysFromSecureStorage();
    if (!m_state.historyLoaded)
        loadHistory();
    // The database, not the document, is the truth for folders, tags and templates: it is
    // written first, and a document write that failed (disk full, the process killed between
    // the two) must not make a folder vanish at the next start.
    if (!m_state.foldersLoaded || insideHost())
        loadFolders();
    if (!m_state.tagsLoaded || insideHost())
        loadTags();
    if (insideHost())
        loadTemplates();
    if (!m_state.skillsLoaded)
        loadSkills();
}

// Merges the stored templates into the ones in memory by id: an unknown one is appended, a
// differing one is overwritten by the database's copy, and those the database lacks stay. If the
// read fails, memory remains as the document gave it.
QCoro::Task<> AppStore::loadTemplates() {
    if (!insideHost())
        co_return;
    QPointer<AppStore> self(this);
    QList<SystemPrompt> stored;
    try {
        stored = co_await m_database->getAllSystemPrompts();
    } catch (const Error &error) {
        qCCritical(lcStore).noquote()
            << "Failed to load system prompts from SQLite:" << error.message();
        co_return;
    }
    if (!self)
        co_return;
    QList<SystemPrompt> &prompts = m_state.settings.systemPrompts;
    QSet<QString> inDatabase;
    bool changed = false;
    for (const SystemPrompt &prompt : std::as_const(stored)) {
        inDatabase.insert(prompt.id);
        const auto held = std::find_if(prompts.begin(), prompts.end(),
                                       [&](const SystemPrompt &p) { return p.id == prompt.id; });
        if (held == prompts.end()) {
            prompts.append(prompt);
            changed = true;
        } else if (*held != prompt) {
            *held = prompt;
            changed = true;
        }
    }
    // A user template only the document holds (its database write failed) is kept, and
    // stored now.
    for (const SystemPrompt &prompt : std::as_const(prompts))
        if (!prompt.isDefault && !inDatabase.contains(prompt.id))
            writeThrough(m_database->saveSystemPrompt(prompt),
                         "Failed to save system prompt to SQLite:");
    // When the merge changed nothing, neither the signal nor a document write is needed.
    if (!changed)
        co_return;
    // The snapshot must follow, or the next write during an override would store the templates
    // from before the merge.
    if (m_persistedSettings)
        m_persistedSettings->systemPrompts = prompts;
    Q_EMIT settingsChanged();
    schedulePersist();
}

// ---- History and versions ----

HistoryItem *AppStore::findChat(const QString &chatId) {
    // A negative position means the chat is not there. The pointer returned is good until the
    // history list is changed, which is why coroutines such as openChat() look the chat up again
    // after waiting.
    const qsizetype at = m_chatIndex.find(m_state.history, chatId);
    // Non-const access: a list shared with a copy is detached before it is written.
    return at < 0 ? nullptr : &m_state.history[at];
}

const HistoryItem *AppStore::getHistoryItem(const QString &chatId) const {
    const qsizetype at = m_chatIndex.find(m_state.history, chatId);
    return at < 0 ? nullptr : &m_state.history.at(at);
}

// Replaces the history in memory with the database's chats, leaving out revision texts, which
// openChat() fetches for one chat at a time. Outside the host, the history read from the document
// is simply declared loaded.
QCoro::Task<> AppStore::loadHistory() {
    if (!insideHost()) {
        m_state.historyLoaded = true;
        Q_EMIT loadStateChanged();
        co_return;
    }
    try {
        QPointer<AppStore> self(this);
        int unreadable = 0;
        QList<HistoryItem> stored =
            co_await m_database->getAllHistoryWithoutRevisionTexts(&unreadable);
        if (!self)
            co_return;
        if (unreadable > 0)
            Q_EMIT rowsNotShown(unreadable == 1
                                    ? QStringLiteral("1 chat could not be read and is not shown")
                                    : QStringLiteral("%1 chats could not be read and are not shown")
                                          .arg(unreadable));
        // An empty database beside chats from the document means they have not been moved yet.
        // They are saved one by one and the list in memory stays as it is. With both empty, the
        // other branch runs and does no harm.
        if (stored.isEmpty() && !m_state.history.isEmpty()) {
            qCInfo(lcStore).noquote()
                << "[Migration] Migrating legacy localStorage history to SQLite...";
            // A copy is walked because the live list may change during the awaits. The database
            // pointer is copied too, so the loop can go on after the store is gone.
            const QList<HistoryItem> legacy = m_state.history;
            HistoryDatabase *database = m_database;
            for (const HistoryItem &item : legacy)
                co_await database->saveHistoryItem(item);
            if (!self)
                co_return;
        } else {
            m_state.history = std::move(stored);
            // The new list carries no revision texts. An id left in the set would make openChat()
            // return early and show empty revisions.
            m_heldTexts.clear();
            Q_EMIT historyChanged();
        }
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << "Failed to load history from SQLite:" << error.message();
        m_historyLoadFailure = error.message();
    }
    m_state.historyLoaded = true;
    Q_EMIT loadStateChanged();
}

// Outside the host there is no database to fetch texts from, so what is in memory counts as
// complete.
bool AppStore::holdsRevisionTexts(const QString &chatId) const {
    return !insideHost() || m_heldTexts.contains(chatId);
}

void AppStore::releaseRevisionTexts(const std::optional<QString> &keep) {
    if (!insideHost())
        return;
    // Passing no id to keep matches nothing and releases every held chat. erase() returns the next
    // position, so the loop steps forward itself only for the one it keeps.
    for (auto held = m_heldTexts.begin(); held != m_heldTexts.end();) {
        if (*held == keep) {
            ++held;
            continue;
        }
        // A chat that is no longer in the history has nothing to blank; its id is still dropped
        // from the set.
        if (HistoryItem *chat = findChat(*held)) {
            for (Revision &revision : chat->revisions) {
                revision.content = QString();
                revision.inputPrompt = QString();
                revision.keepCheck.reset();
            }
        }
        held = m_heldTexts.erase(held);
    }
}

namespace {

// Works on its own copy, so the caller's chat keeps its texts. It must blank the same fields as
// releaseRevisionTexts(), because openChat() compares chats with it: a field blanked in one place
// only would look like a change made elsewhere.
HistoryItem withoutRevisionTexts(HistoryItem chat) {
    for (Revision &revision : chat.revisions) {
        revision.content = QString();
        revision.inputPrompt = QString();
        revision.keepCheck.reset();
    }
    return chat;
}

} // namespace

// Resetting m_openChat also makes an openChat() that is still reading discard its result when it
// resumes.
void AppStore::closeChat() {
    m_openChat.reset();
    releaseRevisionTexts(std::nullopt);
}

// Makes this the open chat, releases the texts held for others, and reads the full chat from the
// database if its texts are not in memory. What came from the database is then merged with what
// only memory knows.
QCoro::Task<> AppStore::openChat(QString chatId) {
    m_openChat = chatId;
    releaseRevisionTexts(chatId);
    if (holdsRevisionTexts(chatId) || !findChat(chatId))
        co_return;
    QPointer<AppStore> self(this);
    std::optional<HistoryItem> fresh;
    try {
        fresh = co_await m_database->getHistoryItem(chatId);
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << "Failed to load chat from SQLite:" << error.message();
        co_return;
    }
    // Another chat was opened meanwhile, or the chat deleted: nothing to hold.
    if (!self || m_openChat != chatId)
        co_return;
    // Looked up afresh, because the history may have been changed or replaced during the read.
    HistoryItem *chat = findChat(chatId);
    if (!chat || !fresh)
        co_return;
    // What lives in memory only stays: the badge, the compressed marks, and revisions made in
    // this run whose write has not reached the database.
    fresh->category = chat->category;
    // With r1 and r2 in the database and r1, r2 and an unsaved r3 in memory, the result has all
    // three, r3 with its text. A held revision that the database lacks and that has no text is
    // left out.
    for (const Revision &held : std::as_const(chat->revisions)) {
        const auto stored = std::find_if(fresh->revisions.begin(), fresh->revisions.end(),
                                         [&held](const Revision &r) { return r.id == held.id; });
        if (stored != fresh->revisions.end())
            stored->isCompressed = held.isCompressed;
        else if (!held.content.isEmpty())
            fresh->revisions.append(held);
    }
    // Revisions appended from memory move to their place in time, and equal times keep their
    // order. The order matters because versions are addressed by their position in this list.
    std::stable_sort(
        fresh->revisions.begin(), fresh->revisions.end(),
        [](const Revision &a, const Revision &b) { return a.timestamp < b.timestamp; });
    // Texts arriving change nothing the lists show; rebuilding them for every opened chat of a
    // large history would cost the opening a frame. A chat changed elsewhere is announced.
    const bool changedElsewhere = withoutRevisionTexts(*fresh) != withoutRevisionTexts(*chat);
    *chat = std::move(*fresh);
    // From here holdsRevisionTexts() answers true, and opening the chat again needs no read.
    m_heldTexts.insert(chatId);
    if (changedElsewhere)
        Q_EMIT historyChanged();
}

// Creates a chat from a finished answer, puts it at the front of the history and saves it in the
// background. The returned item is a copy that is usable at once, before the write has ended.
HistoryItem AppStore::addToHistory(const QString &originalPrompt, const QString &refinedPrompt,
                                   const QString &title, const QString &model,
                                   const std::optional<QString> &category) {
    HistoryItem item;
    item.id = newUuid();
    item.originalPrompt = originalPrompt;
    item.refinedPrompt = refinedPrompt;
    item.title = title;
    item.model = model;
    item.timestamp = nowMs();
    // The selected folder comes first, then the default one; without either the chat belongs to no
    // folder.
    if (m_state.selectedFolderId)
        item.folderId = m_state.selectedFolderId;
    else if (const Folder *fallback = getDefaultFolder())
        item.folderId = fallback->id;
    const SystemPrompt *selected = getSelectedPrompt();
    // The selected template's category wins over the argument: a template in "code" with "image"
    // passed gives "code". If the template has none, the argument counts, and "user" stands in
    // when that is missing too.
    if (selected && selected->category)
        item.category = selected->category;
    else
        item.category = category.value_or(QStringLiteral("user"));
    item.systemPromptId = selected ? selected->id : QString();
    item.systemPromptName = selected ? selected->name : QString();

    // Every chat stays listed: revision texts are held per open chat, so a cut here would
    // only hide older chats from the sidebar, search and folders until the next start.
    m_state.history.prepend(item);
    // The new chat has no revisions to fetch, so its texts count as held. openChat() then needs no
    // read of a row whose write may still be running.
    m_heldTexts.insert(item.id);
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->saveHistoryItem(item), "Failed to save history item to SQLite:");
    return item;
}

// Appends a version to a chat and saves it in the background; an unknown chat gives null and no
// signal. The pointer returned leads into the chat's own list, so use it before that list changes
// again.
Revision *AppStore::addRevision(const QString &chatId, const QString &content, const QString &model,
                                const QString &inputPrompt, const QString &systemPromptId,
                                const QString &systemPromptName, ChangeType changeType) {
    HistoryItem *chat = findChat(chatId);
    if (!chat)
        return nullptr;
    Revision revision;
    revision.id = newUuid();
    revision.content = content;
    revision.timestamp = nowMs();
    revision.model = model;
    revision.inputPrompt = inputPrompt;
    revision.systemPromptId = systemPromptId;
    revision.systemPromptName = systemPromptName;
    revision.changeType = changeType;
    chat->revisions.append(revision);
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->saveRevision(chatId, revision),
                     "Failed to save revision to SQLite:");
    return &chat->revisions.last();
}

// Version numbers start with the chat itself: index 0 is its refined prompt and index 3 is
// revisions.at(2). If setVersionContent() refuses the change, nothing is signalled or written.
void AppStore::updateVersion(const QString &chatId, int versionIndex, const QString &content) {
    HistoryItem *chat = findChat(chatId);
    if (!chat || !setVersionContent(*chat, versionIndex, content))
        return;
    Q_EMIT historyChanged();
    if (!insideHost())
        return;
    if (versionIndex == 0)
        writeThrough(m_database->saveChatRow(*chat), "Failed to save history item to SQLite:");
    else
        writeThrough(
            m_database->updateRevisionContent(chat->revisions.at(versionIndex - 1).id, content),
            "Failed to save revision to SQLite:");
}

// Stores or clears the result for one version. The highest valid index equals the number of
// revisions, because index 0 is the chat: with two revisions, 0, 1 and 2 are accepted.
void AppStore::setKeepCheck(const QString &chatId, int versionIndex,
                            const std::optional<QString> &keepCheck) {
    HistoryItem *chat = findChat(chatId);
    if (!chat || versionIndex < 0 || versionIndex > chat->revisions.size())
        return;
    std::optional<QString> &held =
        versionIndex == 0 ? chat->keepCheck : chat->revisions[versionIndex - 1].keepCheck;
    // An equal value ends here, which spares the views an update and the database a write.
    if (held == keepCheck)
        return;
    held = keepCheck;
    const QString id = versionIndex == 0 ? chat->id : chat->revisions.at(versionIndex - 1).id;
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->updateKeepCheck(versionIndex == 0 ? VersionType::main
                                                                   : VersionType::revision,
                                                 id, keepCheck),
                     "Failed to save keep-checks to SQLite:");
}

// The first version is the chat itself, so it cannot be removed alone; deleteHistoryItem() removes
// the whole chat. Later versions move up one index when one before them goes.
void AppStore::deleteVersion(const QString &chatId, int versionIndex) {
    if (versionIndex == 0) {
        qCWarning(lcStore).noquote() << "Cannot delete the first version (v1)";
        return;
    }
    HistoryItem *chat = findChat(chatId);
    if (!chat || versionIndex < 1 || versionIndex > chat->revisions.size())
        return;
    // Read before the removal, after which this index belongs to the next revision or to none.
    const QString revisionId = chat->revisions.at(versionIndex - 1).id;
    removeVersion(*chat, versionIndex);
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->deleteRevision(revisionId),
                     "Failed to delete revision from SQLite:");
}

void AppStore::deleteHistoryItem(const QString &chatId) {
    m_state.history.removeIf([&chatId](const HistoryItem &item) { return item.id == chatId; });
    // Keeps the set in step with the history, so that it holds no id of a deleted chat.
    m_heldTexts.remove(chatId);
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->deleteHistoryItem(chatId),
                     "Failed to delete history item from SQLite:");
}

void AppStore::renameHistoryItem(const QString &chatId, const QString &title) {
    HistoryItem *chat = findChat(chatId);
    if (!chat)
        return;
    chat->title = title;
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->saveChatRow(*chat), "Failed to save history item to SQLite:");
}

void AppStore::clearHistory() {
    m_state.history.clear();
    m_heldTexts.clear();
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->clearAllHistory(), "Failed to clear history from SQLite:");
}

// Without an index the first version is meant. The flag is flipped in memory first, and the write
// then stores the resulting state and not a request to flip, so repeating that write would change
// nothing.
void AppStore::toggleBookmark(const QString &chatId, std::optional<int> versionIndex) {
    HistoryItem *chat = findChat(chatId);
    if (!chat)
        return;
    const int index = versionIndex.value_or(0);
    if (index == 0) {
        setBookmark(chat->isBookmarked, chat->bookmarkedAt, !chat->isBookmarked);
        Q_EMIT historyChanged();
        if (insideHost())
            writeThrough(m_database->saveChatRow(*chat), "Failed to save history item to SQLite:");
        return;
    }
    if (index < 1 || index > chat->revisions.size())
        return;
    Revision &revision = chat->revisions[index - 1];
    setBookmark(revision.isBookmarked, revision.bookmarkedAt, !revision.isBookmarked);
    Q_EMIT historyChanged();
    if (insideHost())
        writeThrough(m_database->updateRevisionBookmark(revision.id, revision.isBookmarked,
                                                        revision.bookmarkedAt),
                     "Failed to save revision to SQLite:");
}

QCoro::Task<> AppStore::moveHistoryToFolder(const QString &chatId, const QString &folderId) {
    HistoryItem *chat = findChat(chatId);
    if (!chat)
        co_return;
    // An empty id takes the chat out of its folder.
    chat->folderId = folderId.isEmpty() ? std::nullopt : std::optional<QString>(folderId);
    // Copied before the signal: slots run during the emit and may change the history list, which
    // would leave the pointer invalid.
    const HistoryItem copy = *chat;
    Q_EMIT historyChanged();
    if (insideHost())
        co_await logFailure(m_database->saveChatRow(copy),
                            "Failed to save history item to SQLite:");
}

// Collects tagged versions in history order, the chat first and then its revisions, with 0 for the
// chat and n + 1 for revisions[n]. A revision's text may be empty here while its chat's texts are
// released.
QList<TaggedVersion> AppStore::getVersionsByTag(const QString &tagId) const {
    QList<TaggedVersion> found;
    for (const HistoryItem &chat : m_state.history) {
        if (hasTag(chat.tags, tagId))
            found.append({chat.id, 0, chat.refinedPrompt.toString()});
        for (qsizetype n = 0; n < chat.revisions.size(); ++n)
            if (hasTag(chat.revisions.at(n).tags, tagId))
                found.append({chat.id, static_cast<int>(n + 1), chat.revisions.at(n).content});
    }
    return found;
}

// ---- Settings, templates and keys ----

void AppStore::updateSettings(const std::function<void(AppSettings &)> &change) {
    // During an override the change runs twice, on the live settings and on the snapshot. It
    // should therefore set values and not count on running once, as a counter would.
    change(m_state.settings);
    if (m_persistedSettings)
        change(*m_persistedSettings);
    Q_EMIT settingsChanged();
    schedulePersist();
}

QString AppStore::getActiveApiKey() const {
    return m_state.settings.apiKeys.key(m_state.settings.provider);
}

// Uses the built-in templates when the settings hold none. May return null; otherwise the pointer
// leads into a list of templates that later edits can change, so it should not be kept.
const SystemPrompt *AppStore::getSelectedPrompt() const {
    if (!m_state.settings.systemPrompts.isEmpty())
        return selectedSystemPrompt(m_state.settings);
    // The lookup works on settings, so a copy gets the built-ins. Its result points into that
    // copy, which ends with this call.
    AppSettings builtIns = m_state.settings;
    builtIns.systemPrompts = m_builtIns;
    const SystemPrompt *found = selectedSystemPrompt(builtIns);
    // Point into the store's own list, which outlives this call.
    for (const SystemPrompt &prompt : m_builtIns)
        if (found && prompt.id == found->id)
            return &prompt;
    return nullptr;
}

SystemPrompt AppStore::addSystemPrompt(SystemPrompt prompt) {
    // An id set by the caller is replaced, so a template copied from another one becomes a new
    // entry and does not overwrite its source.
    prompt.id = newUuid();
    if (!prompt.category || prompt.category->isEmpty())
        prompt.category = QStringLiteral("user");
    m_state.settings.systemPrompts.append(prompt);
    Q_EMIT settingsChanged();
    schedulePersist();
    if (insideHost())
        writeThrough(m_database->saveSystemPrompt(prompt),
                     "Failed to save system prompt to SQLite:");
    return prompt;
}

void AppStore::updateSystemPrompt(const QString &id,
                                  const std::function<void(SystemPrompt &)> &change) {
    for (SystemPrompt &prompt : m_state.settings.systemPrompts) {
        if (prompt.id != id)
            continue;
        change(prompt);
        // Restores the id in case the change touched it, because the database record and the
        // selection refer to the template by it.
        prompt.id = id;
        // Copied before the signal, as a slot may change the template list while it runs.
        const SystemPrompt updated = prompt;
        Q_EMIT settingsChanged();
        schedulePersist();
        if (insideHost())
            writeThrough(m_database->saveSystemPrompt(updated),
                         "Failed to save system prompt to SQLite:");
        return;
    }
}

void AppStore::deleteSystemPrompt(const QString &id) {
    QList<SystemPrompt> &prompts = m_state.settings.systemPrompts;
    const auto removed = prompts.removeIf([&id](const SystemPrompt &p) { return p.id == id; });
    // An unknown id ends here, with no signal and no write.
    if (removed == 0)
        return;
    if (m_state.settings.selectedPromptId == id) {
        // Back to the default template, as a fresh install has it; the first one only if
        // that is the template that went.
        const bool hasDefault =
            std::any_of(prompts.begin(), prompts.end(),
                        [](const SystemPrompt &p) { return p.id == generalEnhancerTemplateId; });
        m_state.settings.selectedPromptId = hasDefault          ? QString(generalEnhancerTemplateId)
                                            : prompts.isEmpty() ? QString()
                                                                : prompts.first().id;
    }
    Q_EMIT settingsChanged();
    schedulePersist();
    if (insideHost())
        writeThrough(m_database->deleteSystemPrompt(id),
                     "Failed to delete system prompt from SQLite:");
}

QCoro::Task<> AppStore::loadApiKeysFromSecureStorage() {
    // Waits while keys are being moved, or it could read the vault before the document's keys have
    // arrived there. The condition is tested again after each signal.
    while (m_movingKeys)
        co_await nextSignal(this, &AppStore::keysMoved);
    if (m_vault) {
        QPointer<AppStore> self(this);
        try {
            ApiKeys keys = co_await m_vault->getAllApiKeys();
            if (!self)
                co_return;
            // Keys the vault could not take are still in use from the document.
            if (m_holdDocument)
                for (const ProviderId id : keyedProviderIds())
                    if (keys.key(id).isEmpty())
                        keys.setKey(id, m_documentKeys.key(id));
            m_state.settings.apiKeys = keys;
            Q_EMIT settingsChanged();
            if (m_vault->isLocked())
                Q_EMIT vaultLocked(KeyVault::lockedMessage());
        } catch (const Error &error) {
            qCCritical(lcStore).noquote()
                << "Failed to load API keys from secure storage:" << error.message();
        }
        if (!self)
            co_return;
        co_await refreshSetAsideVault();
        if (!self)
            co_return;
    }
    // Set after a failed read too: loaded means that the attempt has ended, not that keys were
    // found.
    m_state.apiKeysLoaded = true;
    Q_EMIT loadStateChanged();
}

bool AppStore::isVaultLocked() const {
    return m_vault && m_vault->isLocked();
}

// Errors from the vault pass to the caller, and the keys in memory then stay as they were. The
// name the vault returned is handed back even if the store has gone meanwhile.
QCoro::Task<QString> AppStore::startNewVault() {
    if (!m_vault)
        throw Error(QStringLiteral("the key vault is not available"));
    QPointer<AppStore> self(this);
    const QString aside = co_await m_vault->startNewVault();
    if (!self)
        co_return aside;
    // Cleared so that the settings in use match the vault just started, and do not go on showing
    // keys of the one set aside.
    m_state.settings.apiKeys = ApiKeys{};
    Q_EMIT settingsChanged();
    co_await refreshSetAsideVault();
    co_return aside;
}

bool AppStore::vaultDoesNotOpen() const {
    return m_vault && m_vault->doesNotOpen();
}

QCoro::Task<> AppStore::refreshSetAsideVault() {
    if (!m_vault)
        co_return;
    QPointer<AppStore> self(this);
    QStringList copies;
    try {
        copies = co_await m_vault->keptCopies();
    } catch (const Error &error) {
        qCWarning(lcStore).noquote() << "Could not look for set-aside vaults:" << error.message();
    }
    if (!self)
        co_return;
    // After a failed look-up, or without copies, the list is empty and value(0) gives an empty
    // string. The signal follows in both cases.
    m_setAsideVault = copies.value(0);
    Q_EMIT vaultStateChanged();
}

// Puts the set-aside vault back and reloads the keys from it, replacing those in memory. A failure
// to restore passes to the caller before anything in the store has changed.
QCoro::Task<QString> AppStore::restoreSetAsideVault() {
    if (!m_vault)
        throw Error(QStringLiteral("the key vault is not available"));
    QPointer<AppStore> self(this);
    const QString restored = co_await m_vault->restoreKeptCopy();
    if (!self)
        co_return restored;
    // Keys of the vault it replaced are not carried over: that file is kept as it was.
    m_state.settings.apiKeys = co_await m_vault->getAllApiKeys();
    if (!self)
        co_return restored;
    Q_EMIT settingsChanged();
    if (m_vault->isLocked())
        Q_EMIT vaultLocked(KeyVault::lockedMessage());
    co_await refreshSetAsideVault();
    co_return restored;
}

// Names every keyed provider as changed, so the whole set is handed over for saving;
// saveChangedApiKeys() takes a narrower list.
QCoro::Task<> AppStore::saveApiKeysToSecureStorage(ApiKeys keys) {
    co_await saveChangedApiKeys(std::move(keys), keyedProviderIds());
}

// Saves the named providers' keys and does nothing for an empty list or without a vault. A failure
// is logged and not thrown, so a normal return does not prove that the keys were stored. The keys
// in memory are not touched here.
QCoro::Task<> AppStore::saveChangedApiKeys(ApiKeys keys, QList<ProviderId> changed) {
    if (!m_vault || changed.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    try {
        co_await m_vault->saveApiKeys(std::move(keys), std::move(changed));
    } catch (const Error &error) {
        qCCritical(lcStore).noquote()
            << "Failed to save API keys to secure storage:" << error.message();
    }
    // A save may have started a new vault beside one that did not open.
    if (self && !m_vault->keptCopy().isEmpty())
        co_await refreshSetAsideVault();
}

// ---- Folders and tags ----

const Folder *AppStore::getDefaultFolder() const {
    // The first folder marked as default wins; null when there is none, which callers must check.
    for (const Folder &folder : m_state.folders)
        if (folder.isDefault)
            return &folder;
    return nullptr;
}

// Replaces the folders with the database's list and repairs the selection. After a failed read the
// document's folders stay in use and the load still counts as finished.
QCoro::Task<> AppStore::loadFolders() {
    if (insideHost()) {
        QPointer<AppStore> self(this);
        try {
            QList<Folder> folders = co_await m_database->getAllFolders();
            if (!self)
                co_return;
            m_state.folders = std::move(folders);
            // The folder chosen before a restart stays chosen while the database has it.
            const std::optional<QString> chosen = m_state.selectedFolderId;
            const bool stillThere =
                chosen && std::any_of(m_state.folders.cbegin(), m_state.folders.cend(),
                                      [&](const Folder &folder) { return folder.id == *chosen; });
            // If the chosen folder is gone, or none was chosen, the selection falls to the default
            // folder, or to none when there is no default.
            if (!stillThere) {
                const Folder *fallback = getDefaultFolder();
                m_state.selectedFolderId = fallback ? std::optional(fallback->id) : std::nullopt;
            }
            Q_EMIT foldersChanged();
        } catch (const Error &error) {
            qCCritical(lcStore).noquote()
                << "Failed to load folders from SQLite:" << error.message();
        }
        if (!self)
            co_return;
    }
    m_state.foldersLoaded = true;
    Q_EMIT loadStateChanged();
    // Brings the document in line with the folders just read.
    schedulePersist();
}

// Returns the reason a name cannot be used, or an empty string when it can. The id to leave out
// lets a folder keep its own name in a rename, where it would otherwise clash with itself.
QString AppStore::folderNameProblem(const QString &name,
                                    const std::optional<QString> &exceptId) const {
    if (name.trimmed().isEmpty())
        return QStringLiteral("A folder needs a name.");
    if (const QString problem = ItemName::problem(name); !problem.isEmpty())
        return problem;
    for (const Folder &folder : m_state.folders)
        if (folder.id != exceptId && ItemName::same(folder.name, name))
            return QStringLiteral("A folder with this name already exists.");
    return QString();
}

// Returns an empty string for a usable name. createTag() throws the text as its error, so it
// should read well to a user.
QString AppStore::tagNameProblem(const QString &name) const {
    if (name.trimmed().isEmpty())
        return QStringLiteral("A tag needs a name.");
    if (const QString problem = ItemName::problem(name); !problem.isEmpty())
        return problem;
    for (const Tag &tag : m_state.tags)
        if (ItemName::same(tag.name, name))
            return QStringLiteral("A tag with this name already exists.");
    return QString();
}

// Waits for the database before memory changes, so a failed write leaves no folder behind in the
// list. Problems are logged and not thrown. The name comes by value, because a reference could
// outlive its source while the coroutine waits.
QCoro::Task<> AppStore::createFolder(QString name) {
    if (!insideHost())
        co_return;
    if (const QString problem = folderNameProblem(name); !problem.isEmpty()) {
        qCCritical(lcStore).noquote() << "Failed to create folder:" << problem;
        co_return;
    }
    QPointer<AppStore> self(this);
    try {
        const Folder folder = co_await m_database->createFolder(name);
        if (!self)
            co_return;
        m_state.folders.append(folder);
        Q_EMIT foldersChanged();
        schedulePersist();
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << "Failed to create folder:" << error.message();
    }
}

QCoro::Task<> AppStore::renameFolder(QString folderId, QString name) {
    if (!insideHost())
        co_return;
    if (const QString problem = folderNameProblem(name, folderId); !problem.isEmpty()) {
        qCCritical(lcStore).noquote() << "Failed to rename folder:" << problem;
        co_return;
    }
    QPointer<AppStore> self(this);
    try {
        // The list changes only after the database has accepted the name; on failure the old name
        // stays in both.
        co_await m_database->renameFolder(folderId, name);
        if (!self)
            co_return;
        for (Folder &folder : m_state.folders)
            if (folder.id == folderId)
                folder.name = name;
        Q_EMIT foldersChanged();
        schedulePersist();
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << "Failed to rename folder:" << error.message();
    }
}

QCoro::Task<> AppStore::deleteFolder(QString folderId) {
    if (!insideHost())
        co_return;
    QPointer<AppStore> self(this);
    try {
        co_await m_database->deleteFolder(folderId);
    } catch (const Error &error) {
        qCCritical(lcStore).noquote() << "Failed to delete folder:" << error.message();
        // Passed on so the caller learns that the folder is still there. Memory has not been
        // touched at this point.
        throw;
    }
    if (!self)
        co_return;
    m_state.folders.removeIf([&folderId](const Folder &folder) { return folder.id == folderId; });
    // A selection left on the deleted folder would file new chats under it, since addToHistory()
    // takes the selected id as it is.
    if (m_state.selectedFolderId == folderId) {
        const Folder *fallback = getDefaultFolder();
        m_state.selectedFolderId = fallback ? std::optional(fallback->id) : std::nullopt;
    }
    bool chatsMoved = false;
    // The folder's chats are kept and lose just their folder id.
    for (HistoryItem &chat : m_state.history) {
        if (chat.folderId == folderId) {
            chat.folderId.reset();
            chatsMoved = true;
        }
    }
    Q_EMIT foldersChanged();
    if (chatsMoved)
        Q_EMIT historyChanged();
    schedulePersist();
}

// No id means that no folder is selected; new chats then go to the default folder if there is one.
void AppStore::selectFolder(const std::optional<QString> &folderId) {
    m_state.selectedFolderId = folderId;
    Q_EMIT foldersChanged();
    schedulePersist();
}

QCoro::Task<> AppStore::loadTags() {
    if (insideHost()) {
        QPointer<AppStore> self(this);
        try {
            QList<Tag> tags = co_await m_database->getAllTags();
            if (!self)
                co_return;
            m_state.tags = std::move(tags);
            Q_EMIT tagsChanged();
        } catch (const Error &error) {
            qCCritical(lcStore).noquote() << "Failed to load tags from SQLite:" << error.message();
        }
        if (!self)
            co_return;
    }
    // Reached after a failed read as well, with the document's tags still in use.
    m_state.tagsLoaded = true;
    Q_EMIT loadStateChanged();
    schedulePersist();
}

// Throws where createFolder() logs and returns, because the caller expects a tag back. In the host
// the database makes the tag; elsewhere it is built here with a fresh id and the current time.
QCoro::Task<Tag> AppStore::createTag(QString name, std::optional<QString> color) {
    if (const QString problem = tagNameProblem(name); !problem.isEmpty()) {
        qCCritical(lcStore).noquote() << "Failed to create tag:" << problem;
        throw Error(problem);
    }
    Tag tag;
    if (insideHost()) {
        QPointer<AppStore> self(this);
        try {
            tag = co_await m_database->createTag(name, color);
        } catch (const Error &error) {
            qCCritical(lcStore).noquote() << "Failed to create tag:" << error.message();
            throw;
        }
        // The tag exists in the database by now, so it is still returned, but there is no list
        // left to add it to.
        if (!self)
            co_return tag;
    } else {
        tag.id = newUuid();
        tag.name = name;
        tag.color = color;
        tag.createdAt = nowMs();
    }
    m_state.tags.append(tag);
    Q_EMIT tagsChanged();
    schedulePersist();
    co_return tag;
}

QCoro::Task<> AppStore::updateTag(QString tagId, QString name, std::optional<QString> color) {
    if (insideHost()) {
        QPointer<AppStore> self(this);
        // A failure is thrown before the loop below, so the tag keeps its old name and colour in
        // memory too.
        try {
            co_await m_database->updateTag(tagId, name, color);
        } catch (const Error &error) {
            qCCritical(lcStore).noquote() << "Failed to update tag:" << error.message();
            throw;
        }
        if (!self)
            co_return;
    }
    for (Tag &tag : m_state.tags) {
        if (tag.id == tagId) {
            tag.name = name;
            tag.color = color;
        }
    }
    Q_EMIT tagsChanged();
    // The chips of every list show the tag by its new name and colour.
    Q_EMIT historyChanged();
    schedulePersist();
}

// Counts versions and not chats: a chat with the tag on its first and third version counts as 2.
int AppStore::tagUseCount(const QString &tagId) const {
    return static_cast<int>(getVersionsByTag(tagId).size());
}

QCoro::Task<> AppStore::deleteTag(QString tagId) {
    m_state.tags.removeIf([&tagId](const Tag &tag) { return tag.id == tagId; });
    // Chats and revisions carry their own tag lists, so taking the tag out of the main list alone
    // would leave it on them.
    for (HistoryItem &chat : m_state.history) {
        dropTag(chat.tags, tagId);
        for (Revision &revision : chat.revisions)
            dropTag(revision.tags, tagId);
    }
    Q_EMIT tagsChanged();
    Q_EMIT historyChanged();
    schedulePersist();
    // Memory is already changed when this write starts. A failure is just logged, and the tag is
    // not put back.
    if (insideHost())
        co_await logFailure(m_database->deleteTag(tagId), "Failed to delete tag from SQLite:");
}

QCoro::Task<> AppStore::addTagToVersion(QString versionId, VersionType type, QString tagId) {
    const auto tag = std::find_if(m_state.tags.cbegin(), m_state.tags.cend(),
                                  [&tagId](const Tag &t) { return t.id == tagId; });
    // A tag must be in the store's list before it can be given to a version; an unknown id changes
    // nothing and writes nothing.
    if (tag == m_state.tags.cend())
        co_return;
    // The type decides which ids are compared, the chat's or its revisions'. A skill matches
    // neither here; skills use addTagToSkill(). Adding a tag that a version already has leaves its
    // list as it is.
    for (HistoryItem &chat : m_state.history) {
        if (type == VersionType::main && chat.id == versionId)
            addTag(chat.tags, *tag);
        if (type == VersionType::revision)
            for (Revision &revision : chat.revisions)
                if (revision.id == versionId)
                    addTag(revision.tags, *tag);
    }
    Q_EMIT historyChanged();
    if (insideHost())
        co_await logFailure(m_database->addTagToVersion(versionId, type, tagId),
                            "Failed to add tag to version:");
}

QCoro::Task<> AppStore::removeTagFromVersion(QString versionId, VersionType type, QString tagId) {
    // Needs no look-up of the tag itself: removing one that a version does not carry leaves its
    // list unchanged.
    for (HistoryItem &chat : m_state.history) {
        if (type == VersionType::main && chat.id == versionId)
            dropTag(chat.tags, tagId);
        if (type == VersionType::revision)
            for (Revision &revision : chat.revisions)
                if (revision.id == versionId)
                    dropTag(revision.tags, tagId);
    }
    Q_EMIT historyChanged();
    if (insideHost())
        co_await logFailure(m_database->removeTagFromVersion(versionId, type, tagId),
                            "Failed to remove tag from version:");
}

// ---- Skills ----

Skill *AppStore::findSkill(const QString &skillId) {
    // The pointer leads into the skill list and is good until that list changes, so the coroutines
    // below call this after their waits.
    for (Skill &skill : m_state.savedSkills)
        if (skill.id == skillId)
            return &skill;
    return nullptr;
}

QCoro::Task<> AppStore::loadSkills() {
    if (insideHost()) {
        QPointer<AppStore> self(this);
        try {
            int unreadable = 0;
            QList<Skill> skills = co_await m_database->getAllSkills(&unreadable);
            if (!self)
                co_return;
            m_state.savedSkills = std::move(skills);
            Q_EMIT skillsChanged();
            if (unreadable > 0)
                Q_EMIT rowsNotShown(
                    unreadable == 1
                        ? QStringLiteral("1 skill could not be read and is not shown")
                        : QStringLiteral("%1 skills could not be read and are not shown")
                              .arg(unreadable));
        } catch (const Error &) {
            // Not logged: an empty library is shown, as with no skills at all.
        }
        if (!self)
            co_return;
    }
    // Also set when the read failed, so the load counts as finished with whatever skills memory
    // holds.
    m_state.skillsLoaded = true;
    Q_EMIT loadStateChanged();
}

// Saves a skill under its name: a new name starts at version 1, a known one gets the next version
// of that family. The input's own version and parent are overwritten in both cases.
QCoro::Task<> AppStore::saveSkill(Skill skill) {
    // Names are compared in lower case, so "Review" and "review" belong to one family.
    const QString name = skill.name.toLower();
    QList<const Skill *> sameName;
    for (const Skill &existing : m_state.savedSkills)
        if (existing.name.toLower() == name)
            sameName.append(&existing);
    if (sameName.isEmpty()) {
        skill.version = 1;
        skill.parentId.reset();
    } else {
        // One above the highest version, so gaps are not refilled: versions 1 and 3 lead to 4. A
        // version of 0 or less counts as 1.
        int highest = 0;
        const Skill *root = nullptr;
        for (const Skill *existing : sameName) {
            highest = std::max(highest, existing->version > 0 ? existing->version : 1);
            if (!root && !existing->parentId)
                root = existing;
        }
        skill.version = highest + 1;
        // The parent is the first skill of the family without a parent of its own, so versions 2
        // and 3 both point to version 1. If none is left, the first one found takes that role.
        skill.parentId = (root ? root : sameName.first())->id;
    }
    HistoryDatabase &db = database();
    QPointer<AppStore> self(this);
    co_await db.saveSkill(skill);
    if (!self)
        co_return;
    // Read back as a whole, so memory shows what the database stored. The sameName pointers are no
    // longer used by then, as the list they point into may have changed.
    QList<Skill> skills = co_await db.getAllSkills();
    if (!self)
        co_return;
    m_state.savedSkills = std::move(skills);
    Q_EMIT skillsChanged();
}

QCoro::Task<> AppStore::deleteSkill(QString skillId) {
    QPointer<AppStore> self(this);
    // A failure passes to the caller with the skill still in the list.
    co_await database().deleteSkill(skillId);
    if (!self)
        co_return;
    m_state.savedSkills.removeIf([&skillId](const Skill &skill) { return skill.id == skillId; });
    Q_EMIT skillsChanged();
}

void AppStore::toggleSkillBookmark(const QString &skillId) {
    Skill *skill = findSkill(skillId);
    if (!skill)
        return;
    setBookmark(skill->isBookmarked, skill->bookmarkedAt, !skill->isBookmarked);
    Q_EMIT skillsChanged();
    // The write gets the new state, already set in memory, so a failure leaves memory ahead of the
    // database and is reported through writeFailed.
    if (m_database)
        writeThrough(m_database->updateSkillBookmark(skillId, skill->isBookmarked),
                     "Failed to update skill bookmark:");
}

QCoro::Task<> AppStore::moveSkillToFolder(QString skillId, std::optional<QString> folderId) {
    QPointer<AppStore> self(this);
    co_await database().moveSkillToFolder(skillId, folderId);
    if (!self)
        co_return;
    // The skill may have been deleted during the wait; then there is nothing to update and no
    // signal.
    if (Skill *skill = findSkill(skillId)) {
        skill->folderId = folderId;
        Q_EMIT skillsChanged();
    }
}

QCoro::Task<> AppStore::addTagToSkill(QString skillId, QString tagId) {
    HistoryDatabase &db = database();
    QPointer<AppStore> self(this);
    co_await db.addTagToVersion(skillId, VersionType::skill, tagId);
    if (!self)
        co_return;
    // Adding needs the tag's name and colour, not just its id, so the skill's list is read back
    // from the database.
    QList<Tag> tags = co_await db.getTagsForVersion(skillId, VersionType::skill);
    if (!self)
        co_return;
    if (Skill *skill = findSkill(skillId)) {
        skill->tags = std::move(tags);
        Q_EMIT skillsChanged();
    }
}

QCoro::Task<> AppStore::removeTagFromSkill(QString skillId, QString tagId) {
    QPointer<AppStore> self(this);
    co_await database().removeTagFromVersion(skillId, VersionType::skill, tagId);
    if (!self)
        co_return;
    if (Skill *skill = findSkill(skillId)) {
        // Removal needs just the id, so the list is filtered here without a second read.
        skill->tags.removeIf([&tagId](const Tag &tag) { return tag.id == tagId; });
        Q_EMIT skillsChanged();
    }
}

// Adds chats that the database has and memory lacks, with the current folders and tags, and
// returns how many were added. Chats already in memory are left as they are. A failed read is
// logged and returns 0 with the state untouched.
QCoro::Task<int> AppStore::addChatsStoredElsewhere() {
    // Before the history has loaded, stored chats would be missing from memory and look new.
    if (!insideHost() || !m_state.historyLoaded)
        co_return 0;
    QPointer<AppStore> self(this);
    // Copied from the store, because the reads below go on even if the store is destroyed between
    // them.
    HistoryDatabase *database = m_database;
    QList<HistoryItem> found;
    QList<Folder> folders;
    QList<Tag> tags;
    try {
        QSet<QString> held;
        for (const HistoryItem &chat : std::as_const(m_state.history))
            held.insert(chat.id);
        // Held in a variable: gcc 12 destroys a co_await temporary of a range-for twice.
        const QList<ChatSummary> summaries = co_await database->getHistorySummaries();
        for (const ChatSummary &summary : summaries) {
            const QString id = summary.id.toString();
            if (held.contains(id))
                continue;
            // Stripped of revision texts like the rows loadHistory() brings; openChat() reads them
            // when the chat is opened. A chat deleted since the summaries were read gives no value
            // and is skipped.
            if (std::optional<HistoryItem> chat = co_await database->getHistoryItem(id))
                found.append(withoutRevisionTexts(std::move(*chat)));
        }
        // Folders and tags are read only when there are chats to add, since those may refer to
        // ones that memory does not know yet.
        if (!found.isEmpty()) {
            folders = co_await database->getAllFolders();
            tags = co_await database->getAllTags();
        }
    } catch (const Error &error) {
        qCWarning(lcStore).noquote() << "Failed to read chats stored elsewhere:" << error.message();
        co_return 0;
    }
    if (!self || found.isEmpty())
        co_return 0;
    int added = 0;
    for (HistoryItem &chat : found) {
        if (findChat(chat.id))
            continue; // made here meanwhile
        // Goes before the first older chat, which keeps a newest-first list in order: with times
        // 30, 20 and 10, a chat of 25 lands between 30 and 20. If none is older it goes to the
        // end.
        const auto at = std::find_if(
            m_state.history.begin(), m_state.history.end(),
            [&chat](const HistoryItem &held) { return held.timestamp < chat.timestamp; });
        m_state.history.insert(at, std::move(chat));
        ++added;
    }
    // Only the lists: the folder the user selected stays selected.
    m_state.folders = std::move(folders);
    m_state.tags = std::move(tags);
    Q_EMIT foldersChanged();
    Q_EMIT tagsChanged();
    // The count can be 0 even though chats were found, when each of them reached memory during the
    // reads.
    if (added > 0)
        Q_EMIT historyChanged();
    co_return added;
}

} // namespace quilltide

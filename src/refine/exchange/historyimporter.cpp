/*
 * Merges an archive into the database without deleting local records itself. Folders come first,
 * then tags, then chats, because chats refer to both: the set of known folder ids and the map from
 * file tag ids to database tag ids are filled in the earlier steps and used in the last. Each chat
 * is then added, skipped as equal or repeated, updated when the file has later activity, or
 * counted as conflicting and left alone.
 */
#include "refine/exchange/historyimporter.h"

#include "storage/historydatabase.h"

#include <QHash>
#include <QSet>

namespace quilltide {

namespace {

// The time of the chat's latest version.
qint64 lastActivity(const HistoryItem &chat) {
    qint64 last = chat.timestamp;
    for (const Revision &revision : chat.revisions)
        last = std::max(last, revision.timestamp);
    return last;
}

// What the database keeps of a chat, with tags compared by name.
HistoryItem comparable(HistoryItem chat) {
    chat.category.reset();
    const auto names = [](std::optional<QList<Tag>> &tags) {
        // No list and an empty list mean the same here, so both become absent before the
        // comparison.
        if (!tags || tags->isEmpty()) {
            tags.reset();
            return;
        }
        // The same tag can have another id in another database, so only its name is kept; sorting
        // then makes the order irrelevant.
        for (Tag &tag : *tags)
            tag = Tag{QString(), tag.name, std::nullopt, 0};
        std::sort(tags->begin(), tags->end(),
                  [](const Tag &a, const Tag &b) { return a.name < b.name; });
    };
    names(chat.tags);
    for (Revision &revision : chat.revisions) {
        // Cleared on both sides, so a difference in this flag alone does not make two chats
        // differ.
        revision.isCompressed = false;
        names(revision.tags);
    }
    return chat;
}

} // namespace

HistoryImporter::HistoryImporter(HistoryDatabase &database)
    : m_database(database) {}

QCoro::Task<HistoryImporter::Counts> HistoryImporter::import(HistoryArchive archive) {
    // Holds stored and newly inserted ids, so a folder repeated in the file is inserted once, and
    // chats can be checked against it later.
    QSet<QString> folderIds;
    // Each list is held in a variable: gcc 12 destroys a co_await temporary of a range-for twice.
    const QList<Folder> storedFolders = co_await m_database.getAllFolders();
    for (const Folder &folder : storedFolders)
        folderIds.insert(folder.id);
    for (Folder folder : std::as_const(archive.folders)) {
        if (folderIds.contains(folder.id))
            continue;
        folder.isDefault = false; // the database has its own default folder
        co_await m_database.insertFolder(folder);
        folderIds.insert(folder.id);
    }

    QHash<QString, QString> tagIds; // id in the file -> id in the database
    QHash<QString, QString> tagIdsByName;
    const QList<Tag> storedTags = co_await m_database.getAllTags();
    for (const Tag &tag : storedTags)
        tagIdsByName.insert(tag.name, tag.id);
    const QSet<QString> storedTagIds(tagIdsByName.cbegin(), tagIdsByName.cend());
    // Finds the database id for a tag of the file: an id mapped before, else a tag with the same
    // name, else a new row. If the file has "work" as t1 and the database has it as t9, links use
    // t9. An empty result means the tag is not linked. The lambda is a coroutine that captures
    // locals by reference, so each call is awaited while they are alive.
    const auto mapTag = [&](const Tag &tag) -> QCoro::Task<QString> {
        if (const auto known = tagIds.constFind(tag.id); known != tagIds.cend())
            co_return *known;
        QString id = tagIdsByName.value(tag.name);
        if (id.isEmpty()) {
            id = tag.id;
            if (storedTagIds.contains(id)) // the id names another tag here
                id.clear();
            else
                co_await m_database.insertTag(tag);
            if (!id.isEmpty())
                tagIdsByName.insert(tag.name, id);
        }
        tagIds.insert(tag.id, id);
        co_return id;
    };
    for (const Tag &tag : std::as_const(archive.tags))
        co_await mapTag(tag);

    QHash<QString, HistoryItem> stored;
    QList<HistoryItem> storedChats = co_await m_database.getAllHistory();
    for (HistoryItem &chat : storedChats) {
        // Copied first, because the chat is moved from in the same call that needs its id as the
        // key.
        const QString id = chat.id;
        stored.insert(id, std::move(chat));
    }

    // Runs after the chat and its revisions are saved, since the links refer to their ids. Tags
    // missing from the archive's own list are still resolved through mapTag.
    const auto linkTags = [&](const HistoryItem &chat) -> QCoro::Task<> {
        for (const Tag &tag : chat.tags.value_or(QList<Tag>()))
            if (const QString id = co_await mapTag(tag); !id.isEmpty())
                co_await m_database.addTagToVersion(chat.id, VersionType::main, id);
        for (const Revision &revision : chat.revisions)
            for (const Tag &tag : revision.tags.value_or(QList<Tag>()))
                if (const QString id = co_await mapTag(tag); !id.isEmpty())
                    co_await m_database.addTagToVersion(revision.id, VersionType::revision, id);
    };

    Counts counts;
    QSet<QString> seen;
    for (HistoryItem &chat : archive.chats) {
        if (seen.contains(chat.id)) {
            ++counts.skipped; // the file names the chat twice: the first one counts
            continue;
        }
        seen.insert(chat.id);
        // A folder known neither to the database nor to the file is dropped before the comparison,
        // so the chat is kept outside any folder.
        if (chat.folderId && !folderIds.contains(*chat.folderId))
            chat.folderId.reset();
        const auto local = stored.constFind(chat.id);
        if (local == stored.cend()) {
            co_await m_database.saveHistoryItem(chat);
            co_await linkTags(chat);
            ++counts.added;
        } else if (comparable(chat) == comparable(*local)) {
            ++counts.skipped;
        } else if (lastActivity(chat) > lastActivity(*local)) {
            // Row by row, so the chat's metered calls keep their link to it.
            co_await m_database.saveChatRow(chat);
            for (const Revision &revision : std::as_const(chat.revisions))
                co_await m_database.saveRevision(chat.id, revision);
            co_await linkTags(chat);
            ++counts.updated;
        } else {
            // The contents differ and the local chat is as recent or more so, so it wins: with
            // last activity 1000 in the file and 2000 here, or 1000 in both, nothing is written.
            ++counts.conflicting;
        }
    }
    co_return counts;
}

} // namespace quilltide

/*
 * Flattens a chat and its revisions into one list of uniform entries: index 0 is the chat's own
 * prompt and index n + 1 is revisions[n].
 */
#include "refine/versionentry.h"

#include "model/versions.h"

namespace quilltide {

QList<VersionEntry> VersionEntry::fromChat(const HistoryItem &chat) {
    QList<VersionEntry> entries;
    entries.reserve(chat.revisions.size() + 1);
    VersionEntry first;
    first.id = chat.id;
    first.content = chat.refinedPrompt;
    first.timestamp = chat.timestamp;
    first.model = chat.model;
    first.label = versionLabel(0);
    // A missing tag list becomes an empty one, so readers of an entry need not tell the two apart.
    first.tags = chat.tags.value_or(QList<Tag>());
    first.versionType = VersionType::main;
    first.isBookmarked = chat.isBookmarked;
    first.systemPromptId = chat.systemPromptId;
    first.systemPromptName = chat.systemPromptName;
    first.inputPrompt = chat.originalPrompt;
    // changeType and isCompressed are not set for the first entry and keep their defaults, rerun
    // and false.
    first.keepCheck = chat.keepCheck;
    entries.append(std::move(first));
    for (qsizetype n = 0; n < chat.revisions.size(); ++n) {
        const Revision &revision = chat.revisions.at(n);
        VersionEntry entry;
        entry.id = revision.id;
        entry.content = revision.content;
        entry.timestamp = revision.timestamp;
        entry.model = revision.model;
        // The number given to versionLabel() equals the entry's place in the list: revisions[0]
        // sits at index 1 and gets versionLabel(1).
        entry.label = versionLabel(static_cast<int>(n + 1));
        entry.tags = revision.tags.value_or(QList<Tag>());
        entry.versionType = VersionType::revision;
        entry.isBookmarked = revision.isBookmarked;
        entry.systemPromptId = revision.systemPromptId;
        entry.systemPromptName = revision.systemPromptName;
        entry.inputPrompt = revision.inputPrompt;
        entry.changeType = revision.changeType;
        entry.isCompressed = revision.isCompressed;
        entry.keepCheck = revision.keepCheck;
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace quilltide

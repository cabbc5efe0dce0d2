#pragma once

#include "model/records.h"

#include <QList>

#include <optional>

namespace quilltide {

// Everything the application holds in memory: chats, folders, tags, skills, settings and the
// flags that say which loads have finished.
struct AppState {
    QList<HistoryItem> history;
    bool historyLoaded = false;
    bool apiKeysLoaded = false;
    QList<Folder> folders;
    std::optional<QString> selectedFolderId;
    bool foldersLoaded = false;
    QList<Tag> tags;
    bool tagsLoaded = false;
    QList<Skill> savedSkills;
    bool skillsLoaded = false;
    AppSettings settings;
};

} // namespace quilltide

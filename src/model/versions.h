#pragma once

#include "model/records.h"

#include <QString>

#include <optional>

// Version addressing of a chat: index 0 is the HistoryItem's own refinedPrompt ("v1"),
// index n >= 1 is revisions[n - 1] ("v" + (n + 1)). Every function checks its index;
// a bad one gives an empty result or false and leaves the chat unchanged.

namespace quilltide {

// How a tag link names one version: the chat id as `main` for index 0, else the revision id.
struct VersionRef {
    QString versionId;
    VersionType versionType = VersionType::main;

    bool operator==(const VersionRef &) const = default;
};

// Always at least 1: the chat's own version.
int versionCount(const HistoryItem &item);

// "v1" for index 0, "v2" for 1, ...; "" for a negative index.
QString versionLabel(int index);

std::optional<QString> versionContent(const HistoryItem &item, int index);

std::optional<VersionRef> versionRef(const HistoryItem &item, int index);

// The index of the version whose id is versionId (the chat id for 0), or -1.
int indexOfVersionId(const HistoryItem &item, const QString &versionId);

// Replaces the text of one version; false when the index is out of range.
bool setVersionContent(HistoryItem &item, int index, const QString &content);

// Removes revision index n; later versions move down one place. Refuses (returns false,
// changes nothing) index 0, which can never be deleted, and any index out of range.
bool removeVersion(HistoryItem &item, int index);

} // namespace quilltide

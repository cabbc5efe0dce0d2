/*
 * Presents a history item and its revisions as one run of versions: index 0 is the item's own
 * refined prompt, and index n is revisions[n - 1]. Reads and edits check the index first and
 * report a bad one through their result.
 */
#include "model/versions.h"

namespace quilltide {

namespace {

// The upper bound is inclusive because the item itself adds one version: three revisions allow 0
// to 3.
bool inRange(const HistoryItem &item, int index) {
    return index >= 0 && index <= item.revisions.size();
}

} // namespace

int versionCount(const HistoryItem &item) {
    return static_cast<int>(item.revisions.size()) + 1;
}

QString versionLabel(int index) {
    if (index < 0)
        return {};
    // Widen first: index + 1 overflows int at INT_MAX.
    return QStringLiteral("v%1").arg(qint64(index) + 1);
}

std::optional<QString> versionContent(const HistoryItem &item, int index) {
    if (!inRange(item, index))
        return std::nullopt;
    return index == 0 ? item.refinedPrompt.toString() : item.revisions.at(index - 1).content;
}

std::optional<VersionRef> versionRef(const HistoryItem &item, int index) {
    if (!inRange(item, index))
        return std::nullopt;
    if (index == 0)
        return VersionRef{item.id, VersionType::main};
    return VersionRef{item.revisions.at(index - 1).id, VersionType::revision};
}

// Returns a version index, not a revision position, hence the + 1; -1 means not found.
int indexOfVersionId(const HistoryItem &item, const QString &versionId) {
    if (versionId == item.id)
        return 0;
    for (qsizetype i = 0; i < item.revisions.size(); ++i) {
        if (item.revisions.at(i).id == versionId)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

bool setVersionContent(HistoryItem &item, int index, const QString &content) {
    if (!inRange(item, index))
        return false;
    if (index == 0)
        item.refinedPrompt = content;
    else
        item.revisions[index - 1].content = content;
    return true;
}

// Version 0 cannot be removed. Later versions move down by one, so indexes held by callers shift.
bool removeVersion(HistoryItem &item, int index) {
    if (index == 0 || !inRange(item, index))
        return false;
    item.revisions.removeAt(index - 1);
    return true;
}

} // namespace quilltide

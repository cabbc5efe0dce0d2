#pragma once

#include "model/records.h"

#include <QList>

#include <optional>

namespace quilltide {

// One version of the active chat as the workspace shows it: the chat itself as v1, then each
// revision.
struct VersionEntry {
    QString id;
    QString content;
    qint64 timestamp = 0;
    QString model;
    QString label;
    QList<Tag> tags;
    VersionType versionType = VersionType::main;
    bool isBookmarked = false;
    QString systemPromptId;
    QString systemPromptName;
    QString inputPrompt;
    ChangeType changeType = ChangeType::rerun;
    bool isCompressed = false;
    // The keep-checks found for this version, as JSON text (see KeepReport).
    std::optional<QString> keepCheck;

    static QList<VersionEntry> fromChat(const HistoryItem &chat);
};

} // namespace quilltide

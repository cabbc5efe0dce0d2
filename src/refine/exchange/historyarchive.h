#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QList>

namespace quilltide {

// The history as one JSON file that `quilltide import` reads back: folders, tags and every
// chat with its versions and tag links. Holds nothing from the vault or the settings.
struct HistoryArchive {
    static constexpr char kFormatName[] = "quilltide-history";
    // Raised when the file's shape changes; a reader refuses files of a later version.
    static constexpr int kFormatVersion = 1;

    qint64 exportedAt = 0;
    QList<Folder> folders;
    QList<Tag> tags;
    QList<HistoryItem> chats;

    QByteArray toJson() const;
    // Throws Error with a message for the user: not an archive, a later format, a bad record.
    static HistoryArchive fromJson(const QByteArray &bytes);
};

} // namespace quilltide

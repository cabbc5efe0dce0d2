#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quilltide {

// One chat as a Markdown file: YAML front matter (title, id, dates, folder, tags, models,
// cost), then every version with the input it was made from and its answer. The same chat
// always gives the same bytes.
class ChatMarkdown final {
public:
    // `folderName` empty for a chat in no folder; `cost` absent when no call had a price.
    static QByteArray render(const HistoryItem &chat, const QString &folderName,
                             std::optional<double> cost);
};

} // namespace quilltide

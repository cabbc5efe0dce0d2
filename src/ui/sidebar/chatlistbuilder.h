#pragma once

#include "model/records.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quilltide {

class ChatSearchIndex;

// Which chats a sidebar list shows.
struct ChatListFilter {
    // Only the chats of this folder (the folder view).
    std::optional<QString> folderId;
    // Only these chats (the tag view).
    std::optional<QSet<QString>> chatIds;
    // Only chats with a bookmarked version (the Bookmarks section).
    bool bookmarkedOnly = false;
    // The applied search text as typed; blanks filter nothing.
    QString search;
    // Day labels between the chats.
    bool grouped = true;
};

// One row of a sidebar chat list: a day label or a chat (an index into the history).
struct ChatListRow {
    enum class Kind { Day, Chat };
    Kind kind = Kind::Chat;
    qsizetype chat = -1;
    QString label;
    bool firstGroup = false;
};

// Filters the store's history for one list and groups it by day, keeping the store's order.
class ChatListBuilder final {
public:
    // `index` is brought in step with `history` when a search applies.
    static QList<ChatListRow> build(const QList<HistoryItem> &history, const ChatListFilter &filter,
                                    ChatSearchIndex &index, const QDate &today);
    static bool hasBookmark(const HistoryItem &chat);
};

} // namespace quilltide

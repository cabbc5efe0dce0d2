#pragma once

#include "ui/sidebar/chatlistbuilder.h"

#include <QAbstractListModel>

namespace quilltide {

class AppStore;
class ChatSearchIndex;

// One of the sidebar's chat lists (all chats by day, a folder's, a tag's, the bookmarked ones)
// over the store's history. It follows the store and rebuilds its rows when the history,
// the folders or its filter change.
class ChatListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, ChatIdRole, FirstGroupRole };

    ChatListModel(const AppStore &store, ChatSearchIndex &index, QObject *parent = nullptr);

    void setFilter(ChatListFilter filter);
    const ChatListFilter &filter() const { return m_filter; }
    // The applied search text; the rest of the filter stays.
    void setSearch(const QString &search);
    // Shows only the chats with a version carrying this tag (none: no such filter).
    void setTag(const std::optional<QString> &tagId);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const ChatListRow &rowAt(int row) const { return m_rows.at(row); }
    // The chat of a chat row; null for a day row.
    const HistoryItem *chatAt(int row) const;
    int chatCount() const { return m_chatCount; }
    // The name shown in a chat's folder badge: empty for no folder, a missing one or the
    // default folder.
    QString folderBadge(const HistoryItem &chat) const;
    // The chat row of `chatId`, or -1.
    int rowOf(const QString &chatId) const;

public Q_SLOTS:
    void refresh();

private:
    const AppStore &m_store;
    ChatSearchIndex &m_index;
    ChatListFilter m_filter;
    std::optional<QString> m_tagId;
    QList<ChatListRow> m_rows;
    int m_chatCount = 0;
};

} // namespace quilltide

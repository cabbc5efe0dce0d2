/*
 * Presents the store's chats to a Qt view as flat rows of day labels and chats. Each change of
 * filter, search text or tag, and each history or folder signal from the store, ends in refresh(),
 * which rebuilds the rows inside a model reset. A chat row keeps just an index into the store's
 * history, so chatAt() looks the chat up anew each time, and data(), rowOf() and the views' roles
 * depend on that lookup.
 */
#include "ui/sidebar/chatlistmodel.h"

#include "storage/appstore.h"
#include "ui/sidebar/sidebartext.h"

namespace quilltide {

ChatListModel::ChatListModel(const AppStore &store, ChatSearchIndex &index, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_index(index) {
    connect(&store, &AppStore::historyChanged, this, &ChatListModel::refresh);
    // Folder badges name the folders.
    connect(&store, &AppStore::foldersChanged, this, &ChatListModel::refresh);
    // The signals report later changes only, so the first rows are built here.
    refresh();
}

void ChatListModel::setFilter(ChatListFilter filter) {
    m_filter = std::move(filter);
    refresh();
}

void ChatListModel::setSearch(const QString &search) {
    // Equal text returns early, sparing the view a model reset, which would drop its selection.
    if (search == m_filter.search)
        return;
    m_filter.search = search;
    refresh();
}

void ChatListModel::setTag(const std::optional<QString> &tagId) {
    m_tagId = tagId;
    refresh();
}

void ChatListModel::refresh() {
    // The tag's chats are looked up again on each rebuild, replacing any chatIds given through
    // setFilter(). The set folds several tagged versions of one chat into one id.
    if (m_tagId) {
        QSet<QString> ids;
        for (const TaggedVersion &version : m_store.getVersionsByTag(*m_tagId))
            ids.insert(version.chatId);
        m_filter.chatIds = std::move(ids);
    }
    beginResetModel();
    m_rows =
        ChatListBuilder::build(m_store.state().history, m_filter, m_index, QDate::currentDate());
    // Day labels are rows too: three chats over two days give five rows but a count of 3.
    m_chatCount = static_cast<int>(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const auto &r) {
        return r.kind == ChatListRow::Kind::Chat;
    }));
    endResetModel();
}

int ChatListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

const HistoryItem *ChatListModel::chatAt(int row) const {
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind != ChatListRow::Kind::Chat)
        return nullptr;
    const auto &history = m_store.state().history;
    const qsizetype at = m_rows.at(row).chat;
    // The history may have shrunk since the rows were built, so the stored index is checked again.
    return at < history.size() ? &history.at(at) : nullptr;
}

int ChatListModel::rowOf(const QString &chatId) const {
    for (int row = 0; row < m_rows.size(); ++row)
        if (const HistoryItem *chat = chatAt(row); chat && chat->id == chatId)
            return row;
    return -1;
}

QString ChatListModel::folderBadge(const HistoryItem &chat) const {
    if (!chat.folderId)
        return {};
    for (const Folder &folder : m_store.state().folders)
        if (folder.id == *chat.folderId)
            return folder.isDefault ? QString() : folder.name;
    return {};
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ChatListRow &row = m_rows.at(index.row());
    // Both kinds of row answer these two roles, so they come before the split into day and chat.
    if (role == KindRole)
        return static_cast<int>(row.kind);
    if (role == FirstGroupRole)
        return row.firstGroup;
    if (row.kind == ChatListRow::Kind::Day)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(row.label)
                                                                         : QVariant();
    const HistoryItem *chat = chatAt(index.row());
    if (!chat)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return SidebarText::chatTitle(*chat);
    case ChatIdRole:
        return chat->id;
    case Qt::AccessibleTextRole: {
        QStringList parts{SidebarText::chatTitle(*chat)};
        // The chat itself counts as a version besides its revisions: two revisions read "3
        // versions", and none leaves the part out.
        if (!chat->revisions.isEmpty())
            parts << QStringLiteral("%1 versions").arg(chat->revisions.size() + 1);
        if (const QString folder = folderBadge(*chat); !folder.isEmpty())
            parts << folder;
        parts << chat->model;
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

Qt::ItemFlags ChatListModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    // A day label stays enabled but can't be selected.
    if (m_rows.at(index.row()).kind == ChatListRow::Kind::Day)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace quilltide

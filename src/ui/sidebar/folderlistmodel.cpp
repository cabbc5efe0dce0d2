/*
 * Turns the store's folders and history into two parallel lists, folders and chat counts, that a
 * view reads by row. The constructor subscribes to both store signals and fills the lists once;
 * after that refresh() rebuilds them as a pair, so one row number fits both.
 */
#include "ui/sidebar/folderlistmodel.h"

#include "storage/appstore.h"

namespace quilltide {

FolderListModel::FolderListModel(const AppStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    connect(&store, &AppStore::foldersChanged, this, &FolderListModel::refresh);
    connect(&store, &AppStore::historyChanged, this, &FolderListModel::refresh);
    refresh();
}

void FolderListModel::refresh() {
    QList<Folder> folders;
    QHash<QString, int> counts;
    for (const Folder &folder : m_store.state().folders)
        if (!folder.isDefault)
            folders.append(folder);
    for (const HistoryItem &chat : m_store.state().history)
        if (chat.folderId)
            ++counts[*chat.folderId];
    QList<int> perFolder;
    // A folder without chats gets 0 from value(), which keeps this list as long as the folder
    // list.
    for (const Folder &folder : folders)
        perFolder.append(counts.value(folder.id));
    // A history change that alters no folder and no count ends here, because a model reset would
    // cost the view its selection and current row.
    if (folders == m_folders && perFolder == m_counts)
        return;
    beginResetModel();
    m_folders = std::move(folders);
    m_counts = std::move(perFolder);
    endResetModel();
}

int FolderListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_folders.size());
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_folders.size())
        return {};
    const Folder &folder = m_folders.at(index.row());
    const int count = m_counts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return folder.name;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2 %3")
            .arg(folder.name)
            .arg(count)
            .arg(count == 1 ? QStringLiteral("chat") : QStringLiteral("chats"));
    case FolderIdRole:
        return folder.id;
    case CountRole:
        return count;
    default:
        return {};
    }
}

} // namespace quilltide

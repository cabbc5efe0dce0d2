#pragma once

#include "model/records.h"

#include <QAbstractListModel>

namespace quilltide {

class AppStore;

// The Projects list: the store's folders without the default one, in store order, each with
// the number of chats in memory that it holds.
class FolderListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FolderIdRole = Qt::UserRole + 1, CountRole };

    explicit FolderListModel(const AppStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const Folder &folderAt(int row) const { return m_folders.at(row); }
    int countAt(int row) const { return m_counts.at(row); }

public Q_SLOTS:
    void refresh();

private:
    const AppStore &m_store;
    QList<Folder> m_folders;
    QList<int> m_counts;
};

} // namespace quilltide

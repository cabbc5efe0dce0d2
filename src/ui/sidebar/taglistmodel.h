#pragma once

#include "model/records.h"

#include <QAbstractListModel>

namespace quilltide {

class AppStore;

// The Tags section: every tag of the store, in store order.
class TagListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TagIdRole = Qt::UserRole + 1 };

    explicit TagListModel(const AppStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const Tag &tagAt(int row) const;

public Q_SLOTS:
    void refresh();

private:
    const AppStore &m_store;
};

} // namespace quilltide

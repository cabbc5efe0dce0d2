/*
 * Exposes the store's tags as a flat, read-only list that holds no copy of its own. A tagsChanged
 * signal resets the whole model, and views then read the tags again.
 */
#include "ui/sidebar/taglistmodel.h"

#include "storage/appstore.h"

namespace quilltide {

TagListModel::TagListModel(const AppStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    connect(&store, &AppStore::tagsChanged, this, &TagListModel::refresh);
}

void TagListModel::refresh() {
    beginResetModel();
    endResetModel();
}

int TagListModel::rowCount(const QModelIndex &parent) const {
    // Rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : static_cast<int>(m_store.state().tags.size());
}

const Tag &TagListModel::tagAt(int row) const {
    return m_store.state().tags.at(row);
}

QVariant TagListModel::data(const QModelIndex &index, int role) const {
    // Keeps tagAt() from being called with a row past the end.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Tag &tag = tagAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return tag.name;
    case Qt::ToolTipRole:
        return QStringLiteral("Click to filter by this tag");
    case TagIdRole:
        return tag.id;
    default:
        return {};
    }
}

} // namespace quilltide

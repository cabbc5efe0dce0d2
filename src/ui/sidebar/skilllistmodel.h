#pragma once

#include "model/records.h"

#include <QAbstractListModel>

namespace quilltide {

class AppStore;

// The Skills list: the saved skills, newest first, as the store holds them.
class SkillListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SkillIdRole = Qt::UserRole + 1, DetailRole, BookmarkedRole };

    explicit SkillListModel(const AppStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const Skill &skillAt(int row) const;
    // The line under the name: frameworks joined by ", ", then "v" + version above 1.
    static QString detail(const Skill &skill);

public Q_SLOTS:
    void refresh();

private:
    const AppStore &m_store;
};

} // namespace quilltide

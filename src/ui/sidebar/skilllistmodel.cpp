/*
 * Presents the store's saved skills as a flat, read-only list. No skill is copied into the model:
 * each query reads the store again, and skillsChanged leads to a full reset so that views ask for
 * everything anew.
 */
#include "ui/sidebar/skilllistmodel.h"

#include "storage/appstore.h"
#include "ui/sidebar/sidebartext.h"

namespace quilltide {

SkillListModel::SkillListModel(const AppStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    connect(&store, &AppStore::skillsChanged, this, &SkillListModel::refresh);
}

void SkillListModel::refresh() {
    // A reset carries no row details, so views drop their selection and current index.
    beginResetModel();
    endResetModel();
}

int SkillListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_store.state().savedSkills.size());
}

// The row must be in range; data() checks this first. The reference points into the store, so do
// not keep it across a change.
const Skill &SkillListModel::skillAt(int row) const {
    return m_store.state().savedSkills.at(row);
}

QString SkillListModel::detail(const Skill &skill) {
    QStringList parts;
    if (!skill.frameworks.isEmpty())
        parts << skill.frameworks.join(QStringLiteral(", "));
    // Version 1 is left out: frameworks A and B at version 3 give "A, B  v3", at version 1 just
    // "A, B".
    if (skill.version > 1)
        parts << QStringLiteral("v%1").arg(skill.version);
    return parts.join(QStringLiteral("  "));
}

QVariant SkillListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Skill &skill = skillAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return SidebarText::skillTitle(skill);
    case Qt::AccessibleTextRole: {
        QStringList parts{SidebarText::skillTitle(skill)};
        if (skill.isBookmarked)
            parts << QStringLiteral("bookmarked");
        if (const QString more = detail(skill); !more.isEmpty())
            parts << more;
        return parts.join(QStringLiteral(", "));
    }
    case SkillIdRole:
        return skill.id;
    case DetailRole:
        return detail(skill);
    case BookmarkedRole:
        return skill.isBookmarked;
    default:
        return {};
    }
}

} // namespace quilltide

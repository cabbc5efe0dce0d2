#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

namespace quilltide {

class TagListModel;

// One tag of the Tags section drawn as a chip; the whole chip opens the tag view.
class TagChipDelegate final : public SidebarRowDelegate {
    Q_OBJECT
public:
    explicit TagChipDelegate(const TagListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    RowHit hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QPoint &point) const override;

private:
    const TagListModel &m_model;
};

} // namespace quilltide

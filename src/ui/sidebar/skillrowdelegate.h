#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

namespace quilltide {

// A Skills row: the shortened name over a star (when bookmarked), the frameworks and the
// version; a "More" button under the pointer.
class SkillRowDelegate final : public SidebarRowDelegate {
    Q_OBJECT
public:
    using SidebarRowDelegate::SidebarRowDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    RowHit hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QPoint &point) const override;
};

} // namespace quilltide

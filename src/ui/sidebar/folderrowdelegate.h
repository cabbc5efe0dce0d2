#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

namespace quilltide {

// A Projects row: folder icon, name and chat count; a "More" button under the pointer.
class FolderRowDelegate final : public SidebarRowDelegate {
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

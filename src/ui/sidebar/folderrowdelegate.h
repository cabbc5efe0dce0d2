#pragma once

#include "ui/sidebar/morebuttonrowdelegate.h"

namespace quilltide {

// A Projects row: folder icon, name and chat count; a "More" button under the pointer.
class FolderRowDelegate final : public MoreButtonRowDelegate {
    Q_OBJECT
public:
    using MoreButtonRowDelegate::MoreButtonRowDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quilltide

#pragma once

#include "ui/sidebar/morebuttonrowdelegate.h"

namespace quilltide {

// A Skills row: the shortened name over a star (when bookmarked), the frameworks and the
// version; a "More" button under the pointer.
class SkillRowDelegate final : public MoreButtonRowDelegate {
    Q_OBJECT
public:
    using MoreButtonRowDelegate::MoreButtonRowDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quilltide

#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

namespace quilltide {

// The base of sidebar rows whose one button is "More", drawn at the row's right end while the
// pointer is on the row; it places, paints and hit-tests that button for both kinds of row.
class MoreButtonRowDelegate : public SidebarRowDelegate {
    Q_OBJECT
public:
    using SidebarRowDelegate::SidebarRowDelegate;

    RowHit hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QPoint &point) const final;

protected:
    static QRect moreRect(const QRect &row);
    // Where the row's text must end: before the button while it shows, else at the margin.
    static int textRight(const QRect &row, bool hovered);
    void paintMoreButton(QPainter *painter, const QStyleOptionViewItem &option) const;
};

} // namespace quilltide

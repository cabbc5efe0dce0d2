/*
 * Derives the painted button, the limit of the text and the clickable area from one rectangle,
 * moreRect(), so the three cannot drift apart when the button's geometry changes.
 */
#include "ui/sidebar/morebuttonrowdelegate.h"

namespace quilltide {

QRect MoreButtonRowDelegate::moreRect(const QRect &row) {
    return buttonRects(row, 1).first();
}

int MoreButtonRowDelegate::textRight(const QRect &row, bool hovered) {
    return hovered ? moreRect(row).left() - 4 : row.right() - 12;
}

void MoreButtonRowDelegate::paintMoreButton(QPainter *painter,
                                            const QStyleOptionViewItem &option) const {
    paintButton(painter, option, moreRect(option.rect), QStringLiteral("ellipsis-vertical"),
                palette().sidebarForeground);
}

RowHit MoreButtonRowDelegate::hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                                      const QPoint &point) const {
    if (!index.isValid() || !option.rect.contains(point))
        return {};
    // The point is already known to lie in the row, so the button has to be tested before the row
    // itself is given as the answer.
    const QRect more = moreRect(option.rect);
    if (more.contains(point))
        return {RowHit::Target::More, {}, QStringLiteral("More"), more};
    return {RowHit::Target::Row, {}, {}, option.rect};
}

} // namespace quilltide

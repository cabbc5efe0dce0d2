/*
 * Paints one folder row from the right edge inwards: the base class gives the limit that leaves
 * room for the hover button, the count ends there, and the name is elided into what remains.
 */
#include "ui/sidebar/folderrowdelegate.h"

#include "ui/sidebar/folderlistmodel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quilltide {

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width(), 32};
}

void FolderRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    // The view shares one painter between rows, so the font and pen set here must not leak into
    // the next.
    painter->save();
    const bool hovered = paintRowBackground(painter, option);
    const QRect row = option.rect;
    painter->drawPixmap(row.left() + 12, row.center().y() - 7,
                        icon(QStringLiteral("folder"), palette().mutedForeground, 14));
    const QFont small = sized(option.font, 11);
    const QString count = index.data(FolderListModel::CountRole).toString();
    const int right = textRight(row, hovered);
    if (hovered)
        paintMoreButton(painter, option);
    painter->setFont(small);
    painter->setPen(palette().mutedForeground);
    const int countWidth = QFontMetrics(small).horizontalAdvance(count);
    painter->drawText(QRect(right - countWidth, row.top(), countWidth, row.height()),
                      Qt::AlignRight | Qt::AlignVCenter, count);
    const QFont name = sized(option.font, 13);
    painter->setFont(name);
    painter->setPen(palette().sidebarForeground);
    // With the row at 0, a right limit of 300 and a count 14 wide, the name gets 246 pixels, from
    // 32 to 278, leaving 8 before the count.
    const QRect text(row.left() + 32, row.top(), right - countWidth - 8 - row.left() - 32,
                     row.height());
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

} // namespace quilltide

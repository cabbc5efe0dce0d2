/*
 * Paints a two-line skill row from the model's roles, with the title above and the star and
 * details below. Both lines end at the same right edge, which is computed from the hover state.
 */
#include "ui/sidebar/skillrowdelegate.h"

#include "ui/sidebar/skilllistmodel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quilltide {

QSize SkillRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width(), 46};
}

void SkillRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    painter->save();
    const bool hovered = paintRowBackground(painter, option);
    const QRect row = option.rect;
    const int right = textRight(row, hovered);
    const QFont title = sized(option.font, 13, QFont::Medium);
    painter->setFont(title);
    painter->setPen(palette().sidebarForeground);
    // The title box covers offsets 6 to 23 from the row's top, which puts y at offset 26. The
    // 15-pixel detail line then ends at offset 40, inside the 46-pixel row.
    const QRect text(row.left() + 12, row.top() + 6, right - row.left() - 12, 18);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    int x = text.left();
    const int y = text.bottom() + 3;
    if (index.data(SkillListModel::BookmarkedRole).toBool()) {
        painter->drawPixmap(x, y + 2,
                            icon(QStringLiteral("star"), QColor(0xea, 0xb3, 0x08), 11, true));
        // The 11-pixel star plus a 4-pixel gap; without a bookmark the details start flush with
        // the title.
        x += 15;
    }
    const QFont small = sized(option.font, 11);
    painter->setFont(small);
    painter->setPen(palette().mutedForeground);
    const QRect detail(x, y, right - x, 15);
    painter->drawText(
        detail, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(index.data(SkillListModel::DetailRole).toString(),
                                       Qt::ElideRight, detail.width()));
    if (hovered)
        paintMoreButton(painter, option);
    painter->restore();
}

} // namespace quilltide

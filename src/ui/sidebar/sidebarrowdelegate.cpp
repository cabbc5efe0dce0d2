/*
 * Supplies the shared painting and tooltip work for sidebar rows, while subclasses decide through
 * hitTest what lies under a point. Row background and buttons are drawn from the current palette,
 * with icons taken from a cache that setPalette empties. Button highlights depend on the pointer's
 * position at paint time, so the view has to repaint when the pointer moves.
 */
#include "ui/sidebar/sidebarrowdelegate.h"

#include "ui/widgets/svgicons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace quilltide {

SidebarRowDelegate::SidebarRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_palette(ThemePalette::dark()) {}

void SidebarRowDelegate::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    // The colour is part of the cache key, so old icons would not be mistaken for new ones;
    // clearing just drops those no longer needed.
    m_icons.clear();
}

QFont SidebarRowDelegate::sized(const QFont &base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QPixmap SidebarRowDelegate::icon(const QString &name, const QColor &color, int size,
                                 bool filled) const {
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(filled);
    const auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return *found;
    const QString path = SvgIcons::lucide(name);
    // For size 14 this requests 28 by 28 and then marks the pixmap as holding two pixels per
    // logical one.
    const qreal ratio = 2.0; // sharp on scaled screens, scaled down elsewhere
    QPixmap pixmap = (filled ? SvgIcons::filledIcon(path, color) : SvgIcons::icon(path, color))
                         .pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    m_icons.insert(key, pixmap);
    return pixmap;
}

bool SidebarRowDelegate::paintRowBackground(QPainter *painter,
                                            const QStyleOptionViewItem &option) const {
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    if (!hovered && !selected && !focused)
        return false;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the one-pixel ring on pixel centres, so antialiasing does not blur it
    // over two.
    const QRectF box = QRectF(option.rect).adjusted(4.5, 1.5, -4.5, -1.5);
    painter->setPen(focused ? QPen(m_palette.ring, 1) : Qt::NoPen);
    painter->setBrush(hovered || selected ? m_palette.sidebarAccent : QColor(Qt::transparent));
    painter->drawRoundedRect(box, m_palette.radius - 2, m_palette.radius - 2);
    painter->restore();
    // A row that is selected or focused but not hovered was painted too, yet gives false here.
    return hovered;
}

QList<QRect> SidebarRowDelegate::buttonRects(const QRect &row, int count) {
    QList<QRect> rects;
    // For a row spanning x 0 to 199, the first square covers 168 to 191 and the next 143 to 166,
    // leaving a gap of one pixel. Prepending puts the left-most square first.
    int right = row.right() - 8;
    for (int i = 0; i < count; ++i) {
        const QRect rect(right - kButtonSize + 1, row.center().y() - kButtonSize / 2, kButtonSize,
                         kButtonSize);
        rects.prepend(rect);
        right = rect.left() - 2;
    }
    return rects;
}

void SidebarRowDelegate::paintButton(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QRect &rect, const QString &iconName,
                                     const QColor &color, bool filled) const {
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (view) {
        // The hover state in the option covers the whole row, so the pointer itself is compared
        // with the button. Without a view no highlight is drawn.
        const QPoint pointer = view->viewport()->mapFromGlobal(QCursor::pos());
        if (rect.contains(pointer)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_palette.accent);
            painter->drawRoundedRect(QRectF(rect), 6, 6);
            painter->restore();
        }
    }
    const QPixmap pixmap = icon(iconName, color, 14, filled);
    painter->drawPixmap(rect.x() + (rect.width() - 14) / 2, rect.y() + (rect.height() - 14) / 2,
                        pixmap);
}

bool SidebarRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowHit hit = hitTest(option, index, event->pos());
    // Returning true here also keeps the base class from showing a tooltip of its own.
    if (hit.toolTip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Above the button or chip, like the page's tooltips.
    const QPoint above = view->viewport()->mapToGlobal(hit.rect.topLeft()) - QPoint(0, 28);
    // Passing the rectangle makes the tooltip disappear once the pointer leaves that part, even
    // within the same row.
    QToolTip::showText(above, hit.toolTip, view->viewport(), hit.rect);
    return true;
}

} // namespace quilltide

/*
 * Wraps layout items into lines. Measuring and placing share one routine, arrange():
 * heightForWidth() runs it without placing and setGeometry() with it, so the height promised for a
 * width matches the lines laid out in it. The layout owns its items from addItem() until takeAt()
 * hands them out. The size hints bypass arrange() and assume the two extremes, everything on one
 * line or one item per line.
 */
#include "ui/widgets/flowlayout.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace quilltide {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const {
    // value() yields null for an index out of range, which is how Qt's walks over a layout find
    // its end.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    // All on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The gap counts only between items: widths 50 and 30 with a gap of 8 make 88.
        width += (width > 0 ? m_gap : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    // One item per line: as wide as the widest.
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items of one line are centred on it, so controls of unequal heights line up.
    QList<std::pair<QLayoutItem *, QRect>> line;
    const auto placeLine = [&] {
        if (place && !line.isEmpty()) {
            // QRect::right() is the last pixel inside, hence the 1: in an area 100 wide, an item
            // at 60 that is 30 wide ends at 89 and leaves 10.
            int slack = area.x() + area.width() - line.last().second.right() - 1;
            // Items that grow sideways take what the line leaves, up to their maximum.
            int grown = 0;
            for (auto &[item, at] : line) {
                at.translate(grown, 0);
                if (slack > 0 && (item->expandingDirections() & Qt::Horizontal)) {
                    // Earlier items are served first: each takes all the slack its maximum allows,
                    // and those after it shift by what has been taken so far.
                    const int grow = std::min(slack, item->maximumSize().width() - at.width());
                    if (grow > 0) {
                        at.setWidth(at.width() + grow);
                        grown += grow;
                        slack -= grow;
                    }
                }
            }
            bool right = false;
            for (auto &[item, at] : line) {
                right = right || (item->alignment() & Qt::AlignRight);
                // Once an item is aligned right, it and its followers move by the slack still left
                // after growing.
                item->setGeometry(at.translated(right ? slack : 0, (lineHeight - at.height()) / 2));
            }
        }
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        if (hint.width() > area.width()) {
            hint.setWidth(area.width());
            if (item->hasHeightForWidth())
                hint.setHeight(item->heightForWidth(hint.width()));
        }
        // The first item of a line is never wrapped, so no empty line arises. In a width of 100
        // with a gap of 8, items 60 and 40 wide need 108, so the second wraps.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            placeLine();
            x = area.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The loop places a line only when the next one starts, so the last is still waiting here.
    placeLine();
    const QMargins margins = contentsMargins();
    // y began below the top margin, so only the bottom one is added; without items the height is
    // just the margins.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace quilltide

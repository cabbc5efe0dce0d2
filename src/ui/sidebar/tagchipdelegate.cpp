/*
 * Sizes, paints and hit-tests tag chips in a view, leaving the chip's look to TagChipPainter. Size
 * and paint look the tag up in m_model by row number, so the view must show that model's rows in
 * the same order.
 */
#include "ui/sidebar/tagchipdelegate.h"

#include "ui/sidebar/tagchippainter.h"
#include "ui/sidebar/taglistmodel.h"

#include <QPainter>

namespace quilltide {

namespace {
// Room around the chip for the focus and hover ring, which reaches 2 pixels beyond the chip's
// edge.
constexpr int kMargin = 3;
}

TagChipDelegate::TagChipDelegate(const TagListModel &model, QObject *parent)
    : SidebarRowDelegate(parent)
    , m_model(model) {}

QSize TagChipDelegate::sizeHint(const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return {};
    return TagChipPainter::sizeFor(m_model.tagAt(index.row()), TagChipPainter::font(option.font)) +
           QSize(2 * kMargin, 2 * kMargin);
}

void TagChipDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return;
    const QRect chip = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    TagChipPainter::paint(painter, chip, m_model.tagAt(index.row()), palette(),
                          TagChipPainter::font(option.font));
    if ((option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_MouseOver)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette().ring, 1));
        painter->setBrush(Qt::NoBrush);
        // The ring's line is centred 1.5 pixels outside the chip, leaving a 1-pixel gap. For an
        // 18-pixel chip the ring is 21 high, so its radius of 10.5 keeps the ends fully round.
        painter->drawRoundedRect(QRectF(chip).adjusted(-1.5, -1.5, 1.5, 1.5),
                                 chip.height() / 2.0 + 1.5, chip.height() / 2.0 + 1.5);
        painter->restore();
    }
}

RowHit TagChipDelegate::hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                                const QPoint &point) const {
    // Tests the whole item rectangle, so the margin around the chip counts as a hit too.
    if (!index.isValid() || !option.rect.contains(point))
        return {};
    return {RowHit::Target::Tag, index.data(TagListModel::TagIdRole).toString(),
            QStringLiteral("Click to filter by this tag"), option.rect};
}

} // namespace quilltide

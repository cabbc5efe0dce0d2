/*
 * Draws one tag through the shared TagChipPainter and can place a remove button over its right
 * end. sizeHint() is the common measure: painting, button placement and the fixed size policy all
 * rely on it, so they must change together.
 */
#include "ui/tags/tagchip.h"

#include "ui/sidebar/tagchippainter.h"
#include "ui/widgets/svgicons.h"

#include <QPainter>
#include <QToolButton>

namespace quilltide {

namespace {
constexpr int kRemoveSize = 14;
}

TagChip::TagChip(const Tag &tag, bool removable, QWidget *parent)
    : QWidget(parent)
    , m_tag(tag) {
    setObjectName(QStringLiteral("tagChip"));
    setAccessibleName(tag.name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (removable) {
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("tagChipRemove"));
        m_remove->setAutoRaise(true);
        m_remove->setFocusPolicy(Qt::StrongFocus);
        m_remove->setIconSize(QSize(10, 10));
        m_remove->setFixedSize(kRemoveSize, kRemoveSize);
        const QString title = QStringLiteral("Remove ") + tag.name;
        m_remove->setToolTip(title);
        m_remove->setAccessibleName(title);
        connect(m_remove, &QToolButton::clicked, this,
                [this] { Q_EMIT removeRequested(m_tag.id); });
    }
    // Gives the button an icon and a position even if no palette is ever set from outside.
    setPalette(ThemePalette{});
}

void TagChip::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    if (m_remove) {
        m_remove->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("x")),
                                         TagChipPainter::textColor(m_tag, palette)));
        const QSize size = sizeHint();
        // Leaves 3 pixels to the right of the button and centres it vertically: in a chip of 60 by
        // 20 it sits at x = 60 - 14 - 3 = 43 and y = 3.
        m_remove->move(size.width() - kRemoveSize - 3, (size.height() - kRemoveSize) / 2);
    }
    update();
}

QSize TagChip::sizeHint() const {
    QSize size = TagChipPainter::sizeFor(m_tag, TagChipPainter::font(font()));
    if (m_remove) {
        size.rwidth() += kRemoveSize;
        // Keeps at least 2 pixels above and below the button, so a removable chip is never lower
        // than 18.
        size.setHeight(std::max(size.height(), kRemoveSize + 4));
    }
    return size;
}

void TagChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QSize size = sizeHint();
    // The x button sits inside the chip's right end; the name keeps the rest.
    QRect chip(QPoint(0, (height() - size.height()) / 2), size);
    TagChipPainter::paint(&painter, chip, m_tag, m_palette, TagChipPainter::font(font()),
                          m_remove ? kRemoveSize : 0);
}

} // namespace quilltide

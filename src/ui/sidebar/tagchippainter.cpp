/*
 * Computes a tag chip's font, size and colours and draws it. The three colour methods go through
 * colourOf(), so a missing and an unreadable colour lead to the same secondary style.
 */
#include "ui/sidebar/tagchippainter.h"

#include <QFontMetrics>
#include <QPainter>

namespace quilltide {

namespace {

constexpr int kPadding = 7;

// A stored colour that does not parse is drawn as no colour at all.
std::optional<QColor> colourOf(const Tag &tag) {
    if (!tag.color)
        return std::nullopt;
    const QColor colour = QColor::fromString(*tag.color);
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

} // namespace

QFont TagChipPainter::font(const QFont &base) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QSize TagChipPainter::sizeFor(const Tag &tag, const QFont &font) {
    const int text = QFontMetrics(font).horizontalAdvance(tag.name);
    // A 50-pixel name gives a width of 66; a 200-pixel name would give 216 and is capped at 140,
    // after which paint() elides it.
    return {qMin(text + 2 * kPadding + 2, kMaxWidth), kHeight};
}

QColor TagChipPainter::textColor(const Tag &tag, const ThemePalette &palette) {
    return colourOf(tag).value_or(palette.secondaryForeground);
}

QColor TagChipPainter::backgroundColor(const Tag &tag, const ThemePalette &palette) {
    if (const auto colour = colourOf(tag)) {
        QColor background = *colour;
        // Alpha 0x20 is 32 of 255, about an eighth, so the text in the full colour stands out from
        // its own tint.
        background.setAlpha(0x20);
        return background;
    }
    return palette.secondary;
}

QColor TagChipPainter::borderColor(const Tag &tag, const ThemePalette &palette) {
    // Without a colour this equals the background, so no separate outline shows.
    return colourOf(tag).value_or(palette.secondary);
}

void TagChipPainter::paint(QPainter *painter, const QRect &rect, const Tag &tag,
                           const ThemePalette &palette, const QFont &font, int trailing) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(borderColor(tag, palette), 1));
    painter->setBrush(backgroundColor(tag, palette));
    painter->drawRoundedRect(box, rect.height() / 2.0, rect.height() / 2.0);
    painter->setFont(font);
    painter->setPen(textColor(tag, palette));
    // sizeFor() does not count trailing, so the caller must widen the rectangle or the name is
    // elided sooner.
    const QRect text = rect.adjusted(kPadding, 0, -kPadding - trailing, 0);
    painter->drawText(text, Qt::AlignCenter,
                      QFontMetrics(font).elidedText(tag.name, Qt::ElideRight, text.width()));
    painter->restore();
}

} // namespace quilltide

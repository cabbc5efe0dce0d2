#include "ui/widgets/tintedsvgiconengine.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quilltide {

TintedSvgIconEngine::TintedSvgIconEngine(QByteArray svg, qreal opacity)
    : m_svg(std::move(svg))
    , m_opacity(opacity) {}

void TintedSvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                                QIcon::State) {
    QSvgRenderer renderer(m_svg);
    painter->save();
    // Disabled controls show their icon faded, as they show their text.
    painter->setOpacity(painter->opacity() * m_opacity * (mode == QIcon::Disabled ? 0.5 : 1.0));
    renderer.render(painter, QRectF(rect));
    painter->restore();
}

QPixmap TintedSvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
    // A painter on an empty pixmap only complains; there is nothing to draw anyway.
    if (size.isEmpty())
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine *TintedSvgIconEngine::clone() const {
    return new TintedSvgIconEngine(m_svg, m_opacity);
}

} // namespace quilltide

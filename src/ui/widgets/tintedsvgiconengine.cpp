#include "ui/widgets/tintedsvgiconengine.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace quilltide {

TintedSvgIconEngine::TintedSvgIconEngine(QByteArray svg, qreal opacity)
    : m_svg(std::move(svg))
    , m_opacity(opacity)
    , m_cacheKey(QStringLiteral("quilltide-svg-%1-%2-%3")
                     .arg(qHash(m_svg, 0))
                     .arg(m_svg.size())
                     .arg(opacity)) {}

TintedSvgIconEngine::~TintedSvgIconEngine() = default;

QSvgRenderer &TintedSvgIconEngine::renderer() {
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>(m_svg);
    return *m_renderer;
}

void TintedSvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                                QIcon::State) {
    painter->save();
    // Disabled controls show their icon faded, as they show their text.
    painter->setOpacity(painter->opacity() * m_opacity * (mode == QIcon::Disabled ? 0.5 : 1.0));
    renderer().render(painter, QRectF(rect));
    painter->restore();
}

QPixmap TintedSvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
    // A painter on an empty pixmap only complains; there is nothing to draw anyway.
    if (size.isEmpty())
        return {};
    // Buttons ask for their icon on every repaint, and the same icon is made afresh for each
    // button and theme: parsing and drawing the SVG each time cost a chat's opening a third of
    // its paint.
    const QString key = m_cacheKey + QStringLiteral("-%1x%2-%3")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(mode == QIcon::Disabled ? 1 : 0);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIconEngine *TintedSvgIconEngine::clone() const {
    return new TintedSvgIconEngine(m_svg, m_opacity);
}

} // namespace quilltide

#pragma once

#include <QByteArray>
#include <QColor>
#include <QIconEngine>

#include <memory>

class QSvgRenderer;

namespace quilltide {

// Draws one SVG in one colour at any size, so icons stay sharp on every screen scale.
class TintedSvgIconEngine final : public QIconEngine {
public:
    // `svg` is already tinted; `opacity` carries the colour's alpha.
    TintedSvgIconEngine(QByteArray svg, qreal opacity);
    ~TintedSvgIconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override { return QStringLiteral("TintedSvgIconEngine"); }

private:
    QSvgRenderer &renderer();

    QByteArray m_svg;
    qreal m_opacity;
    QString m_cacheKey;                       // the same drawing for every engine of this SVG
    std::unique_ptr<QSvgRenderer> m_renderer; // parsed on first paint
};

} // namespace quilltide

#pragma once

#include <QByteArray>
#include <QColor>
#include <QIconEngine>

namespace quilltide {

// Draws one SVG in one colour at any size, so icons stay sharp on every screen scale.
class TintedSvgIconEngine final : public QIconEngine {
public:
    // `svg` is already tinted; `opacity` carries the colour's alpha.
    TintedSvgIconEngine(QByteArray svg, qreal opacity);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override { return QStringLiteral("TintedSvgIconEngine"); }

private:
    QByteArray m_svg;
    qreal m_opacity;
};

} // namespace quilltide

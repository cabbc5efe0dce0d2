#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quilltide {

// Icons from the bundled SVGs (Lucide symbols, brand marks) drawn in a theme colour.
class SvgIcons final {
public:
    // ":/icons/lucide/<name>.svg".
    static QString lucide(const QString &name);

    // The SVG at `resourcePath` in `color`. Lucide strokes use currentColor; brand marks have no
    // colour of their own and are filled.
    static QIcon icon(const QString &resourcePath, const QColor &color);
    // A Lucide outline symbol filled with `color` as well, for "on" states (bookmarked, starred).
    static QIcon filledIcon(const QString &resourcePath, const QColor &color);
    static QPixmap pixmap(const QString &resourcePath, const QColor &color, int logicalSize,
                          qreal devicePixelRatio = 1.0);

    // The tinted SVG text; empty when the resource does not exist.
    static QByteArray tinted(const QString &resourcePath, const QColor &color);
};

} // namespace quilltide

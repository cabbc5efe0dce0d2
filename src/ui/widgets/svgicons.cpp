/*
 * Colours SVG text and wraps it for drawing. Icons and pixmaps alike start from tinted(), which
 * edits a copy of the cached file. The colour goes into the text without its alpha, which reaches
 * the engine separately as an opacity. A resource that cannot be read ends as a null icon or
 * pixmap.
 */
#include "ui/widgets/svgicons.h"

#include "host/logging.h"
#include "ui/widgets/tintedsvgiconengine.h"

#include <QFile>
#include <QHash>

namespace quilltide {

namespace {

QByteArray readResource(const QString &path) {
    // Shared by all callers without a lock, so they have to stay on one thread.
    static QHash<QString, QByteArray> cache;
    const auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        qCWarning(lcUi).noquote() << "Missing icon" << path;
    // Failures are kept too, as empty bytes, so a missing icon is logged once per path.
    cache.insert(path, bytes);
    return bytes;
}

} // namespace

QString SvgIcons::lucide(const QString &name) {
    return QStringLiteral(":/icons/lucide/") + name + QStringLiteral(".svg");
}

QByteArray SvgIcons::tinted(const QString &resourcePath, const QColor &color) {
    QByteArray svg = readResource(resourcePath);
    if (svg.isEmpty())
        return svg;
    const QByteArray name = color.name(QColor::HexRgb).toLatin1();
    if (svg.contains("currentColor")) {
        svg.replace("currentColor", name);
    } else {
        // The offset of 4 steps past the root's tag name, making the fill its first attribute,
        // which shapes without a fill of their own inherit.
        const qsizetype root = svg.indexOf("<svg");
        if (root >= 0)
            svg.insert(root + 4, " fill=\"" + name + "\"");
    }
    return svg;
}

QIcon SvgIcons::icon(const QString &resourcePath, const QColor &color) {
    QByteArray svg = tinted(resourcePath, color);
    if (svg.isEmpty())
        return QIcon();
    return QIcon(new TintedSvgIconEngine(std::move(svg), color.alphaF()));
}

QIcon SvgIcons::filledIcon(const QString &resourcePath, const QColor &color) {
    QByteArray svg = tinted(resourcePath, color);
    if (svg.isEmpty())
        return QIcon();
    // The strokes are tinted by now; this fills the shapes that were left open.
    svg.replace("fill=\"none\"", "fill=\"" + color.name(QColor::HexRgb).toLatin1() + "\"");
    return QIcon(new TintedSvgIconEngine(std::move(svg), color.alphaF()));
}

QPixmap SvgIcons::pixmap(const QString &resourcePath, const QColor &color, int logicalSize,
                         qreal devicePixelRatio) {
    QByteArray svg = tinted(resourcePath, color);
    if (svg.isEmpty())
        return QPixmap();
    // A logical size of 16 at a ratio of 1.5 is drawn at 24 pixels, and the ratio set below makes
    // it take up 16 again.
    const int physical = qRound(logicalSize * devicePixelRatio);
    TintedSvgIconEngine engine(std::move(svg), color.alphaF());
    QPixmap pixmap = engine.pixmap(QSize(physical, physical), QIcon::Normal, QIcon::Off);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace quilltide

/*
 * Turns a symbol and a colour into the path of a tinted SVG file, writing it on the first request
 * and answering later ones from a table kept for the whole process.
 */
#include "ui/theme/styleimages.h"

#include "host/logging.h"
#include "ui/widgets/svgicons.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

namespace quilltide {

QString StyleImages::lucide(const QString &name, const QColor &color) {
    static std::unique_ptr<QTemporaryDir> folder;
    static QHash<QString, QString> written;
    // The colour's "#" is dropped to suit a file name: "check" in #ff8800 becomes "check-ff8800".
    const QString key = name + QLatin1Char('-') + color.name(QColor::HexRgb).mid(1);
    const auto found = written.constFind(key);
    if (found != written.constEnd())
        return *found;

    if (!folder)
        folder = std::make_unique<QTemporaryDir>();
    QString path;
    const QByteArray svg = SvgIcons::tinted(SvgIcons::lucide(name), color);
    if (folder->isValid() && !svg.isEmpty()) {
        QFile file(folder->filePath(key + QStringLiteral(".svg")));
        // Writes are buffered, so a full disk may show only at the flush.
        if (file.open(QIODevice::WriteOnly) && file.write(svg) == svg.size() && file.flush())
            path = file.fileName();
        else
            qCWarning(lcUi).noquote() << "Cannot write the style image" << key;
    }
    // A failure is remembered too: the sheet then goes without the image.
    written.insert(key, path);
    return path;
}

} // namespace quilltide

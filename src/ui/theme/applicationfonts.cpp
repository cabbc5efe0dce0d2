#include "ui/theme/applicationfonts.h"

#include "host/logging.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace quilltide {

namespace {

// Registers the font in place in the program's resources: registering it by name would read
// each face into a heap copy that stays for the whole run. A compressed entry has no bytes to
// point at, so it is read.
int addFont(const QString &path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data())
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char *>(resource.data()), resource.size()));
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

bool ApplicationFonts::install() {
    static const bool installed = [] {
        bool ok = true;
        for (const char *file : {":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf",
                                 ":/fonts/Inter-SemiBold.otf", ":/fonts/Inter-Bold.otf"}) {
            if (addFont(QString::fromLatin1(file)) < 0) {
                qCWarning(lcUi).noquote() << "Cannot load font" << file;
                ok = false;
            }
        }
        return ok;
    }();
    if (installed) {
        QFont font(interFamily());
        font.setPixelSize(bodyPixelSize());
        // Through QApplication, so widgets made before this take the typeface too (the
        // QGuiApplication call leaves them on the old one until a style sheet is applied
        // again, as a theme switch does).
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setFont(font);
        else
            QGuiApplication::setFont(font);
    }
    return installed;
}

QFont ApplicationFonts::monospace() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace quilltide

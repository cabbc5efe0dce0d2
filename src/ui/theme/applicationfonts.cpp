#include "ui/theme/applicationfonts.h"

#include "host/logging.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>

namespace quilltide {

bool ApplicationFonts::install() {
    static const bool installed = [] {
        bool ok = true;
        for (const char *file : {":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf",
                                 ":/fonts/Inter-SemiBold.otf", ":/fonts/Inter-Bold.otf"}) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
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

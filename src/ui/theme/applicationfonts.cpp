#include "ui/theme/applicationfonts.h"

#include "host/logging.h"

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
        QGuiApplication::setFont(font);
    }
    return installed;
}

QFont ApplicationFonts::monospace() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace quilltide

#include "ui/widgets/instanttooltipstyle.h"

#include <QApplication>

namespace quilltide {

int InstantToolTipStyle::styleHint(StyleHint hint, const QStyleOption *option,
                                   const QWidget *widget, QStyleHintReturn *returnData) const {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void InstantToolTipStyle::install() {
    if (qobject_cast<InstantToolTipStyle *>(QApplication::style()))
        return;
    // The proxy wraps the current style; the application takes ownership of it.
    QApplication::setStyle(new InstantToolTipStyle(QApplication::style()->name()));
}

} // namespace quilltide

#include "ui/workspace/sendtargeticons.h"

#include "desktop/sendtargettable.h"
#include "ui/widgets/svgicons.h"

namespace quilltide {

QString SendTargetIcons::resourceFor(const QString &icon) {
    const QString shown = SendTargetTable::resolveIcon(icon);
    if (shown == QLatin1StringView("clipboard") || shown == QLatin1StringView("globe") ||
        shown == QLatin1StringView("terminal"))
        return SvgIcons::lucide(shown);
    return shown;
}

QIcon SendTargetIcons::icon(const SendTarget &target, const QColor &color) {
    const QString resource = resourceFor(target.icon);
    // Only vector marks can take the theme's colour; pictures are shown as they are.
    if (resource.endsWith(QLatin1StringView(".svg")))
        return SvgIcons::icon(resource, color);
    return QIcon(resource);
}

} // namespace quilltide

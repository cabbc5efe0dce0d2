#pragma once

#include "desktop/sendtarget.h"

#include <QColor>
#include <QIcon>

namespace quilltide {

// The 16 × 16 icon of a send target: its symbol or its application mark, in one colour.
class SendTargetIcons final {
public:
    static QIcon icon(const SendTarget &target, const QColor &color);
    // The resource drawn for an icon value of the target table.
    static QString resourceFor(const QString &icon);
};

} // namespace quilltide

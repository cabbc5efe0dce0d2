/*
 * Maps each toast kind to its icon name; a value that matches no case leaves the switch and gets
 * "info".
 */
#include "ui/toasts/toastkind.h"

namespace quilltide {

QString toastIconName(ToastKind kind) {
    switch (kind) {
    case ToastKind::Success:
        return QStringLiteral("circle-check");
    case ToastKind::Info:
        return QStringLiteral("info");
    case ToastKind::Warning:
        return QStringLiteral("triangle-alert");
    case ToastKind::Error:
        return QStringLiteral("octagon-x");
    }
    return QStringLiteral("info");
}

} // namespace quilltide

#pragma once

#include "ui/theme/themepalette.h"

#include <QString>

namespace quilltide {

// Builds the application's one style sheet from a palette. Widgets pick their look with
// dynamic properties the sheet knows:
//   QPushButton variant = "primary" (the default look) | "outline" | "secondary" | "ghost"
//                         | "destructive"
//   QFrame card = true, QLabel muted = true, any widget monospace = true,
//   QLabel status = "success" | "error"
// and with the object names used by the toast and Theme dialog widgets.
class ThemeStyleSheet final {
public:
    static QString build(const ThemePalette &palette);
    // The colour as the style sheet writes it: "#rrggbb", or rgba() when translucent.
    static QString cssColor(const QColor &color);
};

} // namespace quilltide

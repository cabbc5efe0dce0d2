/*
 * Converts preferences to and from their stored words. The two directions must agree word for
 * word, or a saved choice is ignored at the next start.
 */
#include "ui/theme/themepreference.h"

namespace quilltide {

QString themePreferenceName(ThemePreference preference) {
    switch (preference) {
    case ThemePreference::Light:
        return QStringLiteral("light");
    case ThemePreference::Dark:
        return QStringLiteral("dark");
    case ThemePreference::System:
        return QStringLiteral("system");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("dark");
}

// The match is exact and case-sensitive: "Dark" gives nullopt, and ThemeManager then keeps its
// default.
std::optional<ThemePreference> parseThemePreference(const QString &name) {
    if (name == QLatin1StringView("light"))
        return ThemePreference::Light;
    if (name == QLatin1StringView("dark"))
        return ThemePreference::Dark;
    if (name == QLatin1StringView("system"))
        return ThemePreference::System;
    return std::nullopt;
}

QString effectiveThemeName(EffectiveTheme theme) {
    return theme == EffectiveTheme::Light ? QStringLiteral("light") : QStringLiteral("dark");
}

} // namespace quilltide

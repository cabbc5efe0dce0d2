#pragma once

#include <QString>

#include <optional>

namespace quilltide {

// What the user chose in the Theme dialog.
enum class ThemePreference { Light, Dark, System };

// The colours actually in use: "system" resolved to one of these.
enum class EffectiveTheme { Light, Dark };

// The stored words of the preference: "light", "dark", "system".
QString themePreferenceName(ThemePreference preference);
// nullopt for any other word.
std::optional<ThemePreference> parseThemePreference(const QString &name);
QString effectiveThemeName(EffectiveTheme theme);

} // namespace quilltide

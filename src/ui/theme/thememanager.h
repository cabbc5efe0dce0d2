#pragma once

#include "ui/theme/themepalette.h"
#include "ui/theme/themepreference.h"

#include <QObject>

namespace quilltide {

class FocusRing;
class LocalStorage;
class SystemAppearance;

// Owns the theme preference (stored under "theme" in local storage, "dark" when absent),
// resolves it to the effective theme and applies that theme's palette and style sheet to the
// whole application, the focus ring included. Construct it before the window is first shown: the
// constructor applies the stored theme, so the first frame has the right colours.
class ThemeManager final : public QObject {
    Q_OBJECT
public:
    static constexpr ThemePreference kDefaultPreference = ThemePreference::Dark;

    ThemeManager(LocalStorage &storage, SystemAppearance &system, QObject *parent = nullptr);

    static QString storageKey() { return QStringLiteral("theme"); }

    ThemePreference preference() const { return m_preference; }
    EffectiveTheme effectiveTheme() const { return m_effective; }
    const ThemePalette &palette() const { return m_palette; }
    // Null outside a widget application.
    FocusRing *focusRing() const { return m_focusRing; }

    // Stores the preference and applies the theme it resolves to. The current preference
    // changes nothing.
    void setPreference(ThemePreference preference);

Q_SIGNALS:
    void preferenceChanged(ThemePreference preference);
    void effectiveThemeChanged(EffectiveTheme theme);

private:
    EffectiveTheme resolve() const;
    void applyEffectiveTheme(EffectiveTheme theme);
    void applyToApplication();

    LocalStorage &m_storage;
    SystemAppearance &m_system;
    ThemePreference m_preference = kDefaultPreference;
    EffectiveTheme m_effective = EffectiveTheme::Dark;
    ThemePalette m_palette;
    FocusRing *m_focusRing = nullptr;
};

} // namespace quilltide

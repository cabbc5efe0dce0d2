#pragma once

#include "ui/theme/themepreference.h"

#include <QColor>
#include <QPalette>

#include <array>

namespace quilltide {

// The named colour roles of one effective theme; every colour of the interface comes from
// these (or from shades derived from them in the style sheet).
struct ThemePalette {
    EffectiveTheme theme = EffectiveTheme::Dark;

    QColor background;
    QColor foreground;
    QColor card;
    QColor cardForeground;
    QColor popover;
    QColor popoverForeground;
    QColor primary;
    QColor primaryForeground;
    QColor secondary;
    QColor secondaryForeground;
    QColor muted;
    QColor mutedForeground;
    QColor accent;
    QColor accentForeground;
    QColor destructive;
    QColor border;
    QColor input;
    QColor ring;
    std::array<QColor, 5> chart;
    QColor sidebar;
    QColor sidebarForeground;
    QColor sidebarPrimary;
    QColor sidebarPrimaryForeground;
    QColor sidebarAccent;
    QColor sidebarAccentForeground;
    QColor sidebarBorder;
    QColor sidebarRing;
    // Not among the page's roles: the colour of confirmations such as the send status.
    QColor success;

    // The base corner radius (0.625rem at 16 px); fields and buttons use it less 2 px.
    int radius = 10;

    static ThemePalette light();
    static ThemePalette dark();
    static ThemePalette forTheme(EffectiveTheme theme);

    // The same roles as a QPalette, for what the style sheet does not reach.
    QPalette toQPalette() const;

    bool operator==(const ThemePalette &) const = default;
};

} // namespace quilltide

/*
 * Defines the colours of the light and dark themes and converts a theme to a QPalette. Each theme
 * function fills a fresh ThemePalette and leaves the radius at its default, so both themes share
 * the same corners. A role added to the struct has to be set in both functions, because a QColor
 * left unset is invalid and prints as black. The conversion reads the finished roles and blends
 * the translucent ones, since the dark theme defines its borders and inputs with an alpha value.
 */
#include "ui/theme/themepalette.h"

namespace quilltide {

namespace {

// A string that is not a colour gives an invalid QColor, not an error the caller would see.
QColor hex(const char *name) {
    return QColor(QLatin1StringView(name));
}

// White at a percentage of opacity, as the dark theme's borders are defined.
QColor whiteAt(int percent) {
    // Rounded to the nearest of the 255 alpha steps: 10 percent is 25.5 and becomes 26, 15 percent
    // is 38.25 and becomes 38.
    return QColor(255, 255, 255, qRound(255.0 * percent / 100.0));
}

} // namespace

ThemePalette ThemePalette::light() {
    ThemePalette p;
    p.theme = EffectiveTheme::Light;
    p.background = hex("#ffffff");
    p.foreground = hex("#0a0a0a");
    p.card = p.popover = hex("#ffffff");
    p.cardForeground = p.popoverForeground = hex("#0a0a0a");
    p.primary = hex("#171717");
    p.primaryForeground = hex("#fafafa");
    p.secondary = p.muted = p.accent = hex("#f5f5f5");
    p.secondaryForeground = p.accentForeground = hex("#171717");
    p.mutedForeground = hex("#737373");
    p.destructive = hex("#e40014");
    p.border = hex("#e5e5e5");
    p.input = hex("#e5e5e5");
    p.ring = hex("#a1a1a1");
    // Positions matter: the style sheet takes index 3 here, #fcbb00, for its "attention" colour,
    // but index 2 of the dark list, #f99c00. Reordering either list changes the unsaved mark.
    p.chart = {hex("#f05100"), hex("#009588"), hex("#104e64"), hex("#fcbb00"), hex("#f99c00")};
    p.sidebar = hex("#fafafa");
    p.sidebarForeground = hex("#0a0a0a");
    p.sidebarPrimary = hex("#171717");
    p.sidebarPrimaryForeground = hex("#fafafa");
    p.sidebarAccent = hex("#f5f5f5");
    p.sidebarAccentForeground = hex("#171717");
    p.sidebarBorder = hex("#e5e5e5");
    p.sidebarRing = hex("#a1a1a1");
    p.success = hex("#15803d");
    return p;
}

ThemePalette ThemePalette::dark() {
    ThemePalette p;
    p.theme = EffectiveTheme::Dark;
    p.background = hex("#0a0a0a");
    p.foreground = hex("#fafafa");
    p.card = p.popover = hex("#171717");
    p.cardForeground = p.popoverForeground = hex("#fafafa");
    p.primary = hex("#e5e5e5");
    p.primaryForeground = hex("#171717");
    p.secondary = p.muted = p.accent = hex("#262626");
    p.secondaryForeground = p.accentForeground = hex("#fafafa");
    p.mutedForeground = hex("#a1a1a1");
    p.destructive = hex("#ff6568");
    // Translucent, so the same border works on the background and on the lighter card; any user of
    // these roles has to respect the alpha.
    p.border = whiteAt(10);
    p.input = whiteAt(15);
    p.ring = hex("#737373");
    p.chart = {hex("#1447e6"), hex("#00bb7f"), hex("#f99c00"), hex("#ac4bff"), hex("#ff2357")};
    p.sidebar = hex("#171717");
    p.sidebarForeground = hex("#fafafa");
    p.sidebarPrimary = hex("#1447e6");
    p.sidebarPrimaryForeground = hex("#fafafa");
    p.sidebarAccent = hex("#262626");
    p.sidebarAccentForeground = hex("#fafafa");
    p.sidebarBorder = whiteAt(10);
    p.sidebarRing = hex("#737373");
    p.success = hex("#4ade80");
    return p;
}

ThemePalette ThemePalette::forTheme(EffectiveTheme theme) {
    // Every value other than Light gives the dark palette.
    return theme == EffectiveTheme::Light ? light() : dark();
}

QPalette ThemePalette::toQPalette() const {
    QPalette palette;
    // Translucent roles are flattened over the background: QPalette brushes are drawn as
    // solid fills by many styles.
    const auto over = [this](const QColor &color) {
        // Weights the colour by its alpha and the background by the rest. The dark border has
        // alpha 26 of 255 over #0a0a0a, so each channel becomes 255 * 0.102 + 10 * 0.898, about
        // 35. An opaque colour has a weight of 1 and comes back unchanged, as in the light theme.
        const qreal a = color.alphaF();
        return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                                color.greenF() * a + background.greenF() * (1 - a),
                                color.blueF() * a + background.blueF() * (1 - a));
    };
    // Both groups get the same colours, so controls do not change when their window loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::AlternateBase, muted);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::Button, background);
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::BrightText, destructive);
        palette.setColor(group, QPalette::Highlight, primary);
        palette.setColor(group, QPalette::HighlightedText, primaryForeground);
        palette.setColor(group, QPalette::ToolTipBase, popover);
        palette.setColor(group, QPalette::ToolTipText, popoverForeground);
        palette.setColor(group, QPalette::PlaceholderText, mutedForeground);
        palette.setColor(group, QPalette::Link, foreground);
        palette.setColor(group, QPalette::LinkVisited, mutedForeground);
        palette.setColor(group, QPalette::Light, over(input));
        palette.setColor(group, QPalette::Midlight, over(border));
        palette.setColor(group, QPalette::Mid, over(input));
        palette.setColor(group, QPalette::Dark, ring);
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    // Disabled controls keep the normal surfaces and are told apart by muted text and a muted
    // selection.
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    palette.setColor(QPalette::Disabled, QPalette::Base, background);
    palette.setColor(QPalette::Disabled, QPalette::Button, background);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, mutedForeground);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, muted);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, mutedForeground);
    return palette;
}

} // namespace quilltide

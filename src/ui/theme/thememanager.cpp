#include "ui/theme/thememanager.h"

#include "host/logging.h"
#include "storage/localstorage.h"
#include "ui/theme/focusring.h"
#include "ui/theme/systemappearance.h"
#include "ui/theme/themestylesheet.h"

#include <QApplication>
#include <QToolTip>

#include <chrono>

namespace quilltide {

namespace {

using namespace std::chrono_literals;

// Long enough for a running portal, short enough that a hung one cannot be noticed.
constexpr auto kStartupPortalWait = 250ms;

} // namespace

ThemeManager::ThemeManager(LocalStorage &storage, SystemAppearance &system, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_system(system) {
    if (const auto stored = m_storage.item(storageKey())) {
        if (const auto parsed = parseThemePreference(*stored))
            m_preference = *parsed;
        else
            qCWarning(lcUi).noquote() << "Ignoring unknown theme preference" << *stored;
    }
    // Only a "system" preference needs the desktop's answer before the first frame.
    if (m_preference == ThemePreference::System)
        m_system.readNow(kStartupPortalWait);
    else
        m_system.readLater();

    connect(&m_system, &SystemAppearance::prefersDarkChanged, this, [this] {
        if (m_preference == ThemePreference::System)
            applyEffectiveTheme(resolve());
    });

    m_effective = resolve();
    applyToApplication();
}

void ThemeManager::setPreference(ThemePreference preference) {
    if (preference == m_preference)
        return;
    m_preference = preference;
    m_storage.setItem(storageKey(), themePreferenceName(preference));
    Q_EMIT preferenceChanged(preference);
    applyEffectiveTheme(resolve());
}

EffectiveTheme ThemeManager::resolve() const {
    switch (m_preference) {
    case ThemePreference::Light:
        return EffectiveTheme::Light;
    case ThemePreference::Dark:
        return EffectiveTheme::Dark;
    case ThemePreference::System:
        return m_system.prefersDark() ? EffectiveTheme::Dark : EffectiveTheme::Light;
    }
    return EffectiveTheme::Dark;
}

void ThemeManager::applyEffectiveTheme(EffectiveTheme theme) {
    if (theme == m_effective)
        return;
    m_effective = theme;
    applyToApplication();
    Q_EMIT effectiveThemeChanged(theme);
}

void ThemeManager::applyToApplication() {
    m_palette = ThemePalette::forTheme(m_effective);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    SystemAppearance::rememberSystemPalette();
    // Fusion draws every native part (scroll bars, fields, check marks) from the palette, so
    // the theme also reaches controls the style sheet does not describe.
    static const bool fusion = [] {
        return QApplication::setStyle(QStringLiteral("Fusion")) != nullptr;
    }();
    Q_UNUSED(fusion)
    QApplication::setPalette(m_palette.toQPalette());
    // Tool tips keep a palette of their own.
    QToolTip::setPalette(m_palette.toQPalette());
    app->setStyleSheet(ThemeStyleSheet::build(m_palette));
    if (!m_focusRing)
        m_focusRing = new FocusRing(this);
    m_focusRing->setColor(m_palette.primary);
    m_focusRing->setRadius(m_palette.radius - 2);
}

} // namespace quilltide

#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <chrono>
#include <optional>

namespace quilltide {

// Whether the desktop is in dark mode. The answer comes from the XDG desktop portal's
// "color-scheme" setting (followed live through its SettingChanged signal); when no portal
// answers, or it states no preference, from the lightness of the system palette.
class SystemAppearance final : public QObject {
    Q_OBJECT
public:
    // Uses the session bus; without one it quietly relies on the palette.
    explicit SystemAppearance(QObject *parent = nullptr);
    SystemAppearance(const QDBusConnection &bus, QObject *parent = nullptr);

    bool prefersDark() const;
    // The portal's color-scheme value (0 none, 1 dark, 2 light) once one has arrived.
    std::optional<uint> colorScheme() const { return m_colorScheme; }

    // Asks the portal and waits at most `timeout`: for resolving the theme before the first
    // paint. Does nothing without a bus.
    void readNow(std::chrono::milliseconds timeout);
    // Asks the portal without waiting; a different answer is announced by prefersDarkChanged.
    void readLater();

    // The application palette as it was before the theme replaced it: the platform's own.
    static QPalette systemPalette();
    // Called by whoever is about to replace the application palette; only the first call counts.
    static void rememberSystemPalette();

Q_SIGNALS:
    void prefersDarkChanged(bool dark);

public Q_SLOTS:
    // The portal's SettingChanged signal.
    void onSettingChanged(const QString &settingNamespace, const QString &key,
                          const QDBusVariant &value);

private:
    void acceptReply(const QDBusMessage &reply);
    void setColorScheme(const QVariant &value);

    QDBusConnection m_bus;
    std::optional<uint> m_colorScheme;
};

} // namespace quilltide

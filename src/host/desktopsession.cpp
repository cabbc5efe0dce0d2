/*
 * Works out which graphical session the process runs in and which helper programs it can call.
 * current() gathers the real environment, Qt's platform name and a PATH lookup and passes them to
 * describe(), which uses nothing but its arguments and so can be run on made-up input. kindOf()
 * chooses the desktop, and label() turns the finished result into short text.
 */
#include "host/desktopsession.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QVariant>

namespace quilltide {

namespace {

// The first match wins, so a listed "gnome" beats a SWAYSOCK that is also set. Whole list items
// are compared, not parts of them. Hyprland and sway are also known by their own variables, which
// helps when XDG_CURRENT_DESKTOP is empty.
DesktopKind kindOf(const QProcessEnvironment &environment, const QString &desktopName) {
    // XDG_CURRENT_DESKTOP is a colon-separated list such as "ubuntu:GNOME".
    const QStringList names = desktopName.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (names.contains(QLatin1StringView("gnome")))
        return DesktopKind::Gnome;
    if (names.contains(QLatin1StringView("kde")))
        return DesktopKind::Kde;
    if (names.contains(QLatin1StringView("hyprland")) ||
        environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")))
        return DesktopKind::Hyprland;
    if (names.contains(QLatin1StringView("sway")) ||
        environment.contains(QStringLiteral("SWAYSOCK")))
        return DesktopKind::Sway;
    return DesktopKind::Other;
}

} // namespace

DesktopSession DesktopSession::describe(const QProcessEnvironment &environment,
                                        const QString &qtPlatform,
                                        const std::function<bool(const QString &)> &hasProgram) {
    DesktopSession session;
    session.qtPlatform = qtPlatform;
    // With the type unset, a non-empty WAYLAND_DISPLAY is enough for Wayland. With "x11" that
    // variable is ignored, and only a Qt platform of "wayland" still sets the flag.
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // A declared X11 session wins over a stray WAYLAND_DISPLAY (a nested compositor).
    session.wayland = type == QLatin1StringView("wayland") ||
                      (type != QLatin1StringView("x11") &&
                       !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) ||
                      qtPlatform == QLatin1StringView("wayland");
    session.desktopName = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    session.desktop = kindOf(environment, session.desktopName);
    // Calling an empty std::function would throw; without a lookup the program flags keep their
    // default, false.
    if (hasProgram) {
        session.wlClipboard = hasProgram(QStringLiteral("wl-paste"));
        session.xdotool = hasProgram(QStringLiteral("xdotool"));
        session.gsettings = hasProgram(QStringLiteral("gsettings"));
        session.wtype = hasProgram(QStringLiteral("wtype"));
        session.swaymsg = hasProgram(QStringLiteral("swaymsg"));
    }
    // A variable that is set but empty counts as no token.
    session.startedWithToken =
        !environment.value(QStringLiteral("XDG_ACTIVATION_TOKEN")).isEmpty() ||
        !environment.value(QStringLiteral("DESKTOP_STARTUP_ID")).isEmpty();
    return session;
}

DesktopSession DesktopSession::current() {
    // QGuiApplication publishes its plugin's name as a property, readable without linking Gui.
    QString platform;
    // Before the application object exists the name stays empty, and the Wayland test then rests
    // on the environment alone.
    if (QCoreApplication *application = QCoreApplication::instance())
        platform = application->property("platformName").toString();
    return describe(QProcessEnvironment::systemEnvironment(), platform, [](const QString &name) {
        return !QStandardPaths::findExecutable(name).isEmpty();
    });
}

QString DesktopSession::label() const {
    QString desktopText;
    switch (desktop) {
    case DesktopKind::Gnome:
        desktopText = QStringLiteral("GNOME");
        break;
    case DesktopKind::Kde:
        desktopText = QStringLiteral("KDE Plasma");
        break;
    case DesktopKind::Sway:
        desktopText = QStringLiteral("sway");
        break;
    case DesktopKind::Hyprland:
        desktopText = QStringLiteral("Hyprland");
        break;
    case DesktopKind::Other:
        // An unlisted desktop is shown as it named itself, such as "X11 (XFCE)". When that name is
        // empty, the label is just the session type, without brackets.
        desktopText = desktopName;
        break;
    }
    const QString base = wayland ? QStringLiteral("Wayland") : QStringLiteral("X11");
    return desktopText.isEmpty() ? base
                                 : base + QStringLiteral(" (") + desktopText + QLatin1Char(')');
}

} // namespace quilltide

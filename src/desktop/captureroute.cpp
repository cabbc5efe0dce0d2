/*
 * Chooses from the platform name and the session facts how selected text is fetched and how the
 * window it came from is found. Both choices are plain decisions: nothing is run, and the same
 * input gives the same answer. macOS and Windows are settled first, so the session is looked at
 * only on other platforms.
 */
#include "desktop/captureroute.h"

namespace quilltide {

QString CaptureRoute::wlClipboardMissing() {
    return QStringLiteral("wl-clipboard is required for this feature on Wayland. Please install "
                          "it: sudo apt install wl-clipboard");
}

QString CaptureRoute::xdotoolMissing() {
    return QStringLiteral(
        "xdotool is required for this feature on Linux. Please install it: sudo apt install "
        "xdotool");
}

CaptureRoute CaptureRoute::choose(const QString &platform, const DesktopSession &session) {
    CaptureRoute route;
    if (platform == QLatin1StringView("macos") || platform == QLatin1StringView("windows")) {
        route.selection = SelectionRoute::Keystroke;
        return route;
    }
    if (session.wayland) {
        route.selection = SelectionRoute::PrimarySelection;
        // The route is set even when its tool is missing, so a caller has to look at problem
        // before relying on selection.
        if (!session.wlClipboard)
            route.problem = wlClipboardMissing();
        return route;
    }
    route.selection = SelectionRoute::CopyKeystroke;
    if (!session.xdotool)
        route.problem = xdotoolMissing();
    return route;
}

OriginRoute CaptureRoute::originRoute(const QString &platform, const DesktopSession &session) {
    if (platform == QLatin1StringView("macos") || platform == QLatin1StringView("windows"))
        return OriginRoute::None;
    if (!session.wayland)
        return OriginRoute::X11Window;
    switch (session.desktop) {
    case DesktopKind::Gnome:
    case DesktopKind::Kde:
        return OriginRoute::None;
    case DesktopKind::Sway:
        // Without swaymsg this leaves the switch and ends at ForeignToplevel, like Hyprland and
        // the other desktops.
        if (session.swaymsg)
            return OriginRoute::SwayTree;
        break;
    case DesktopKind::Hyprland:
    case DesktopKind::Other:
        break;
    }
    return OriginRoute::ForeignToplevel;
}

} // namespace quilltide

/*
 * Describes, for a settings-style list, how each step of a capture works in the given session and
 * what the user can do where it does not. describe calls one function per step, and each fills a
 * CaptureCheck from the session facts it is passed. The functions run nothing themselves and share
 * no state. The selection and paste checks ask CaptureRoute, so what they report follows the
 * choice made there.
 */
#include "desktop/capturechecks.h"

#include "desktop/captureroute.h"

namespace quilltide {

namespace {

using State = CaptureCheck::State;

// The session's own label is kept and only extended in the XWayland case, so the user still sees
// which session was found.
CaptureCheck sessionCheck(const DesktopSession &session) {
    CaptureCheck check{QStringLiteral("Session"), State::Works, session.label(), {}};
    // Without the Wayland plugin Qt falls back to XWayland, where the window cannot take
    // focus from a Wayland client.
    if (session.wayland && session.qtPlatform == QLatin1StringView("xcb")) {
        check.state = State::Missing;
        check.route += QStringLiteral(", window through XWayland");
        check.fix = QStringLiteral("Install qt6-wayland: sudo apt install qt6-wayland, then "
                                   "restart Quilltide");
    }
    return check;
}

// A portal or a key grab needs nothing from the user. The desktop's own binding counts as Missing
// because it does nothing until the user has set it up, which is what the fix asks for.
CaptureCheck hotkeyCheck(ShortcutRoute route) {
    switch (route) {
    case ShortcutRoute::KeyGrab:
        return {QStringLiteral("Hotkey route"), State::Works, QStringLiteral("X grab"), {}};
    case ShortcutRoute::DesktopPortal:
        return {QStringLiteral("Hotkey route"), State::Works, QStringLiteral("desktop portal"), {}};
    case ShortcutRoute::DesktopBinding:
        break;
    }
    return {QStringLiteral("Hotkey route"), State::Missing,
            QStringLiteral("your desktop's key binding"),
            QStringLiteral("Bind the keys to the capture command as shown below")};
}

CaptureCheck selectionCheck(const QString &platform, const DesktopSession &session) {
    // choose decides both the route and whether its tool is there. Its problem text is only tested
    // for being empty; the list shows the shorter fix instead.
    const CaptureRoute route = CaptureRoute::choose(platform, session);
    CaptureCheck check{QStringLiteral("Selection route"), State::Works, {}, {}};
    switch (route.selection) {
    case SelectionRoute::CopyKeystroke:
        check.route = QStringLiteral("X selection, copied with xdotool");
        if (!route.problem.isEmpty())
            check.fix = QStringLiteral("Install xdotool: sudo apt install xdotool");
        break;
    case SelectionRoute::PrimarySelection:
        check.route = QStringLiteral("primary selection via wl-clipboard");
        if (!route.problem.isEmpty())
            check.fix = QStringLiteral("Install wl-clipboard: sudo apt install wl-clipboard");
        break;
    case SelectionRoute::Keystroke:
        check.route = QStringLiteral("the system's copy keystroke");
        break;
    }
    // A filled fix is what marks the route as Missing. On Wayland without wl-clipboard, choose
    // sets a problem, the fix becomes the install command, and the state changes here. The system
    // keystroke never sets a fix and stays at Works.
    if (!check.fix.isEmpty())
        check.state = State::Missing;
    return check;
}

CaptureCheck forwardCheck(const DesktopSession &session) {
    CaptureCheck check{QStringLiteral("Bring-forward route"), State::Works, {}, {}};
    if (!session.wayland) {
        check.route = QStringLiteral("X11 window activation");
        return check;
    }
    // Tested before the desktop kind, so sway or Hyprland with the window on XWayland gets the
    // advice to install qt6-wayland, not the advice about the binding's focus rule.
    if (session.qtPlatform == QLatin1StringView("xcb")) {
        check.state = State::Missing;
        check.route = QStringLiteral("X11 activation through XWayland, which Wayland desktops "
                                     "refuse");
        check.fix = QStringLiteral("Install qt6-wayland");
        return check;
    }
    check.route = QStringLiteral("xdg-activation with the launcher's token");
    // sway and Hyprland start a binding's command without a token.
    if (session.desktop == DesktopKind::Sway || session.desktop == DesktopKind::Hyprland) {
        check.state = State::Missing;
        check.route = QStringLiteral("no activation token from the key binding");
        check.fix = QStringLiteral("Use the binding below: its focus rule brings the window "
                                   "forward");
    }
    return check;
}

// wlroots compositors other than sway: the window is focused through the compositor's window
// list, which only the compositor itself can say it offers; without it the text is copied.
CaptureCheck windowListPasteCheck(const DesktopSession &session, const QString &copyOnly) {
    CaptureCheck check{QStringLiteral("Paste route"), State::Works, {}, {}};
    check.route = QStringLiteral("focus through the compositor's window list (wlroots), then the "
                                 "paste keys typed with wtype");
    // pasteCheck has already made sure of wl-clipboard, so wtype is the one tool left to test.
    // Without it the keys cannot be typed, and the route falls back to the copy-only text.
    if (!session.wtype) {
        check.state = State::Missing;
        check.route = copyOnly;
        check.fix = QStringLiteral("Install wtype: sudo apt install wtype");
    }
    return check;
}

// How a result gets back into the other application.
CaptureCheck pasteCheck(const QString &platform, const DesktopSession &session,
                        const PortalPaste &portal) {
    // The tests below run from the general to the particular and return at the first that settles
    // the matter. Their order counts: the clipboard test has to come before the desktops, because
    // every Wayland route after it depends on a confirmed copy.
    CaptureCheck check{QStringLiteral("Paste route"), State::Works, {}, {}};
    if (platform == QLatin1StringView("macos") || platform == QLatin1StringView("windows")) {
        check.route = QStringLiteral("the system's paste keystroke");
        return check;
    }
    if (!session.wayland) {
        // The route text stays even when xdotool is missing; only the state and the fix change.
        // The Wayland branches replace the route with copyOnly instead.
        check.route = QStringLiteral("window activation and paste keys with xdotool");
        if (!session.xdotool) {
            check.state = State::Missing;
            check.fix = QStringLiteral("Install xdotool: sudo apt install xdotool");
        }
        return check;
    }
    // Shared by the Wayland branches that cannot type the paste keys: the text is on the clipboard
    // and the user pastes by hand.
    const QString copyOnly = QStringLiteral("copied, with the keys to press");
    // Without reading the clipboard back no copy can be confirmed.
    if (!session.wlClipboard) {
        check.state = State::Missing;
        check.route = copyOnly;
        check.fix = QStringLiteral("Install wl-clipboard: sudo apt install wl-clipboard");
        return check;
    }
    // Sway without swaymsg does not stop here. It goes on to originRoute, which answers
    // ForeignToplevel for it, and is then described by the window list check.
    if (session.desktop == DesktopKind::Sway && session.swaymsg) {
        check.route = QStringLiteral("sway focus, then the paste keys typed with wtype");
        if (!session.wtype) {
            check.state = State::Missing;
            check.route = copyOnly;
            check.fix = QStringLiteral("Install wtype: sudo apt install wtype");
        }
        return check;
    }
    // GNOME and KDE keep their windows to themselves: only the portal's keyboard can paste.
    if (session.desktop == DesktopKind::Gnome || session.desktop == DesktopKind::Kde) {
        // Both halves are needed: the user's switch and a desktop that offers the keyboard.
        if (portal.switchedOn && portal.offered) {
            check.route = QStringLiteral("the paste keys through the desktop portal's remote "
                                         "keyboard");
            return check;
        }
        check.state = State::Missing;
        check.route = copyOnly;
        // The switch is suggested only where it would help. With offered true and switchedOn false
        // the user is sent to Settings; with offered false the switch changes nothing, so the
        // advice is to paste by hand.
        check.fix = portal.offered
                        ? QStringLiteral("Switch on Paste into other applications in Settings")
                        : QStringLiteral("The desktop portal offers no remote keyboard here: "
                                         "paste with the keys the message names");
        return check;
    }
    // Asks the same function that picks the origin route, so this line of the list agrees with it.
    // Hyprland, other desktops and sway without swaymsg arrive here.
    if (CaptureRoute::originRoute(platform, session) == OriginRoute::ForeignToplevel)
        return windowListPasteCheck(session, copyOnly);
    check.state = State::Missing;
    check.route = copyOnly;
    check.fix = QStringLiteral("Paste with the keys the message names");
    return check;
}

} // namespace

// The list order is the order of a capture, from the session through the hotkey to pasting back.
// With the default portal both flags are false, so GNOME and KDE on Wayland are told that no
// remote keyboard is offered.
QList<CaptureCheck> CaptureChecks::describe(const QString &platform, const DesktopSession &session,
                                            ShortcutRoute hotkeyRoute, PortalPaste portal) {
    return {sessionCheck(session), hotkeyCheck(hotkeyRoute), selectionCheck(platform, session),
            forwardCheck(session), pasteCheck(platform, session, portal)};
}

} // namespace quilltide

// "How capture works on this desktop": the links of the loop per session, and the key binding
// lines offered for each desktop.
#include "desktop/capturechecks.h"
#include "desktop/keybindingtext.h"

#include <QTest>

using namespace quilltide;

// Columns of the data tables travel through QVariant, so the types used with addColumn and QFETCH
// below are declared to the meta-type system here.
Q_DECLARE_METATYPE(quilltide::ShortcutRoute)
Q_DECLARE_METATYPE(quilltide::DesktopKind)
Q_DECLARE_METATYPE(quilltide::CaptureCheck)

namespace {

// "✓ Hotkey route: X grab" per check, with " — fix" where there is one.
QStringList lines(const QList<CaptureCheck> &checks) {
    // Flattening the checks to text lets one string list comparison cover name, state, route and
    // fix together, and a failing row shows readable lines instead of structs.
    QStringList result;
    for (const CaptureCheck &check : checks) {
        // A state that is neither Works nor Missing gets the dash. No row below expects it, so a
        // check that turned up in such a state would fail its comparison.
        const QString mark = check.state == CaptureCheck::State::Works     ? "✓"
                             : check.state == CaptureCheck::State::Missing ? "✗"
                                                                           : "–";
        // The separator appears only with a fix, so an expected line without " — " also asserts
        // that no advice is given. A missing xdotool, for example, gives "✗ Selection route: X
        // selection, copied with xdotool — Install xdotool: ...".
        result << mark + ' ' + check.name + ": " + check.route +
                      (check.fix.isEmpty() ? QString() : " — " + check.fix);
    }
    return result;
}

} // namespace

// The sessions are made up from table values instead of being read from the machine, so the
// results do not depend on the desktop that runs the tests. Slots ending in _data fill the table
// for the slot of the same name, which then runs once per row.
class TestCaptureChecks final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The environment is written as NAME=value entries. The plugin column is the Qt platform the
    // window runs on, kept apart from the wayland column because the two may disagree.
    void sessionDescription_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("GNOME on Wayland")  << QStringList{"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=ubuntu:GNOME"} << "wayland" << true << DesktopKind::Gnome << "Wayland (GNOME)";
        // WAYLAND_DISPLAY alone is enough for a Wayland session when no session type is set, even
        // with the window on xcb. The desktop is told from SWAYSOCK, as XDG_CURRENT_DESKTOP is
        // absent.
        QTest::newRow("sway, no type set") << QStringList{"WAYLAND_DISPLAY=wayland-1", "SWAYSOCK=/run/sway.sock"} << "xcb" << true << DesktopKind::Sway << "Wayland (sway)";
        QTest::newRow("Hyprland")          << QStringList{"WAYLAND_DISPLAY=wayland-1", "HYPRLAND_INSTANCE_SIGNATURE=x"} << "wayland" << true << DesktopKind::Hyprland << "Wayland (Hyprland)";
        // An explicit session type wins: WAYLAND_DISPLAY is set here as well, yet the session must
        // be described as X11.
        QTest::newRow("KDE on X11")        << QStringList{"XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=KDE", "WAYLAND_DISPLAY=wayland-0"} << "xcb" << false << DesktopKind::Kde << "X11 (KDE Plasma)";
        // With no desktop named, the label is the bare session type, without empty brackets after
        // it.
        QTest::newRow("bare X11")          << QStringList{"DISPLAY=:0"} << "xcb" << false << DesktopKind::Other << "X11";
        // A desktop without a kind of its own falls under Other, but its name from the environment
        // still appears in the label.
        QTest::newRow("other desktop")     << QStringList{"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=niri"} << "wayland" << true << DesktopKind::Other << "Wayland (niri)";
        // clang-format on
    }
    void sessionDescription() {
        QFETCH(QStringList, environment);
        QFETCH(QString, plugin);
        QFETCH(bool, wayland);
        QFETCH(DesktopKind, desktop);
        QFETCH(QString, label);
        QProcessEnvironment env;
        // Each entry is split at its first '=' only: section('=', 1) returns everything after it,
        // so a value could itself contain '='. "SWAYSOCK=/run/sway.sock" becomes the name SWAYSOCK
        // and the value /run/sway.sock.
        for (const QString &entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        // The lambda replaces the search for installed programs and finds nothing but wl-paste.
        // That is why wlClipboard must be true and xdotool false in each row, whatever is
        // installed on the machine.
        const DesktopSession session = DesktopSession::describe(
            env, plugin, [](const QString &name) { return name == QStringLiteral("wl-paste"); });
        QCOMPARE(session.wayland, wayland);
        QCOMPARE(session.desktop, desktop);
        QCOMPARE(session.label(), label);
        QVERIFY(session.wlClipboard);
        QVERIFY(!session.xdotool);
    }

    // A row gives the session, the route the hotkey took and the complete list of lines expected
    // for them. The tools column stands for four programs at once, as the test body copies it into
    // four fields.
    void checksPerSession_data() {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<ShortcutRoute>("route");
        QTest::addColumn<QStringList>("expected");
        const QString xdotoolPaste = "✓ Paste route: window activation and paste keys with xdotool";
        // This ends with the separator, so a row only has to append the fix it expects.
        const QString copyOnly = "✗ Paste route: copied, with the keys to press — ";
        QTest::newRow("X11 with a grab")
            << false << "xcb" << DesktopKind::Other << true << ShortcutRoute::KeyGrab
            << QStringList{"✓ Session: X11", "✓ Hotkey route: X grab",
                           "✓ Selection route: X selection, copied with xdotool",
                           "✓ Bring-forward route: X11 window activation", xdotoolPaste};
        // The same missing program shows up in two links, reading the selection and pasting, and
        // both must carry the install advice. Bringing the window forward stays working because it
        // does not depend on xdotool.
        QTest::newRow("X11 without xdotool")
            << false << "xcb" << DesktopKind::Other << false << ShortcutRoute::KeyGrab
            << QStringList{"✓ Session: X11", "✓ Hotkey route: X grab",
                           "✗ Selection route: X selection, copied with xdotool — Install "
                           "xdotool: sudo apt install xdotool",
                           "✓ Bring-forward route: X11 window activation",
                           "✗ Paste route: window activation and paste keys with xdotool — "
                           "Install xdotool: sudo apt install xdotool"};
        // All tools count as installed here, wtype included, yet the paste route is still missing:
        // KDE depends on the portal's keyboard, and the test body passes no PortalPaste, so the
        // default counts as not offered.
        QTest::newRow("KDE with the portal")
            << true << "wayland" << DesktopKind::Kde << true << ShortcutRoute::DesktopPortal
            << QStringList{"✓ Session: Wayland (KDE Plasma)", "✓ Hotkey route: desktop portal",
                           "✓ Selection route: primary selection via wl-clipboard",
                           "✓ Bring-forward route: xdg-activation with the launcher's token",
                           copyOnly + "The desktop portal offers no remote keyboard here: "
                                      "paste with the keys the message names"};
        // A Wayland session with the xcb plugin means the window runs through XWayland, which
        // breaks the session and bring-forward links. With wl-clipboard missing as well, the paste
        // line asks for that package first, whereas the KDE row, which has it, gets the portal
        // message.
        QTest::newRow("GNOME through XWayland, no wl-clipboard")
            << true << "xcb" << DesktopKind::Gnome << false << ShortcutRoute::DesktopBinding
            << QStringList{"✗ Session: Wayland (GNOME), window through XWayland — Install "
                           "qt6-wayland: sudo apt install qt6-wayland, then restart Quilltide",
                           "✗ Hotkey route: your desktop's key binding — Bind the keys to the "
                           "capture command as shown below",
                           "✗ Selection route: primary selection via wl-clipboard — Install "
                           "wl-clipboard: sudo apt install wl-clipboard",
                           "✗ Bring-forward route: X11 activation through XWayland, which "
                           "Wayland desktops refuse — Install qt6-wayland",
                           copyOnly + "Install wl-clipboard: sudo apt install wl-clipboard"};
        // A key binding on the desktop is reported as missing with the advice to bind the keys,
        // even though the tools are all there. Pasting works independently of that, through
        // swaymsg and wtype.
        QTest::newRow("sway")
            << true << "wayland" << DesktopKind::Sway << true << ShortcutRoute::DesktopBinding
            << QStringList{"✓ Session: Wayland (sway)",
                           "✗ Hotkey route: your desktop's key binding — Bind the keys to the "
                           "capture command as shown below",
                           "✓ Selection route: primary selection via wl-clipboard",
                           "✗ Bring-forward route: no activation token from the key binding — "
                           "Use the binding below: its focus rule brings the window forward",
                           "✓ Paste route: sway focus, then the paste keys typed with wtype"};
        // swaymsg counts as installed in this row too, since the tools column sets it. The route
        // still goes through the window list, which shows that the kind of desktop, and not the
        // presence of swaymsg alone, selects the sway road.
        QTest::newRow("Hyprland")
            << true << "wayland" << DesktopKind::Hyprland << true << ShortcutRoute::DesktopBinding
            << QStringList{"✓ Session: Wayland (Hyprland)",
                           "✗ Hotkey route: your desktop's key binding — Bind the keys to the "
                           "capture command as shown below",
                           "✓ Selection route: primary selection via wl-clipboard",
                           "✗ Bring-forward route: no activation token from the key binding — "
                           "Use the binding below: its focus rule brings the window forward",
                           "✓ Paste route: focus through the compositor's window list (wlroots), "
                           "then the paste keys typed with wtype"};
    }
    void checksPerSession() {
        QFETCH(bool, wayland);
        QFETCH(QString, plugin);
        QFETCH(DesktopKind, desktop);
        QFETCH(bool, tools);
        QFETCH(ShortcutRoute, route);
        QFETCH(QStringList, expected);
        DesktopSession session;
        session.wayland = wayland;
        session.qtPlatform = plugin;
        session.desktop = desktop;
        // The placeholder "x" must not show up in any expected line: for a known kind the label
        // comes from the kind, such as "KDE Plasma". Other has to have an empty name here, or the
        // X11 rows would expect a bracketed name after "X11".
        session.desktopName = desktop == DesktopKind::Other ? QString() : QStringLiteral("x");
        session.wlClipboard = tools;
        session.xdotool = tools;
        session.wtype = tools;
        session.swaymsg = tools;
        // Comparing the entire list fixes the number and the order of the checks as well as their
        // words. The tests further down rely on that order when they take the last check as the
        // paste route.
        QCOMPARE(lines(CaptureChecks::describe(QStringLiteral("linux"), session, route)), expected);
    }

    // The rows differ in desktop and in swaymsg but share a single expected result, written in the
    // test body: without wtype nothing can type the paste keys.
    void pasteRouteOnWlrootsWithoutWtype_data() {
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<bool>("swaymsg");
        // swaymsg can focus the window but cannot press keys, so having it does not change the
        // advice.
        QTest::newRow("sway") << DesktopKind::Sway << true;
        QTest::newRow("sway without swaymsg") << DesktopKind::Sway << false;
        QTest::newRow("Hyprland") << DesktopKind::Hyprland << false;
        // river has no kind of its own and stands for the other Wayland desktops, which take the
        // same road as Hyprland.
        QTest::newRow("river") << DesktopKind::Other << false;
    }
    // wtype is left at its default and counts as not installed. wl-clipboard is set on purpose,
    // because a missing wl-clipboard brings advice of its own, as the GNOME row of
    // checksPerSession shows.
    void pasteRouteOnWlrootsWithoutWtype() {
        QFETCH(DesktopKind, desktop);
        QFETCH(bool, swaymsg);
        DesktopSession session;
        session.wayland = true;
        session.qtPlatform = QStringLiteral("wayland");
        session.desktop = desktop;
        session.wlClipboard = true;
        session.swaymsg = swaymsg;
        const QList<CaptureCheck> checks = CaptureChecks::describe(QStringLiteral("linux"), session,
                                                                   ShortcutRoute::DesktopBinding);
        // The paste route is the last link in the list. The struct is compared as a whole, so the
        // state, the route text and the fix must all match.
        QCOMPARE(checks.last(), (CaptureCheck{"Paste route", CaptureCheck::State::Missing,
                                              "copied, with the keys to press",
                                              "Install wtype: sudo apt install wtype"}));
    }

    // Two conditions decide here: the user's setting (switchedOn) and what the portal can do
    // (offered). Both must hold for the route to work, and the advice names the one that does not.
    void pasteRouteThroughThePortal_data() {
        QTest::addColumn<DesktopKind>("desktop");
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<CaptureCheck>("check");
        const CaptureCheck works{"Paste route",
                                 CaptureCheck::State::Works,
                                 "the paste keys through the desktop portal's remote keyboard",
                                 {}};
        // This is expected while the portal does offer the keyboard, so the advice must point at
        // the setting and not at the portal.
        const CaptureCheck switchOn{"Paste route", CaptureCheck::State::Missing,
                                    "copied, with the keys to press",
                                    "Switch on Paste into other applications in Settings"};
        const CaptureCheck notOffered{"Paste route", CaptureCheck::State::Missing,
                                      "copied, with the keys to press",
                                      "The desktop portal offers no remote keyboard here: paste "
                                      "with the keys the message names"};
        // GNOME and KDE must behave alike, so the loop gives both the same three rows. Both
        // switched off and not offered together is not among them.
        for (const DesktopKind desktop : {DesktopKind::Gnome, DesktopKind::Kde}) {
            const char *name = desktop == DesktopKind::Gnome ? "GNOME" : "KDE";
            // addRow takes a printf-style format, which newRow does not, so the desktop's name can
            // go into the row's title.
            QTest::addRow("%s, on and offered", name) << desktop << true << true << works;
            QTest::addRow("%s, off", name) << desktop << false << true << switchOn;
            QTest::addRow("%s, on but not offered", name) << desktop << true << false << notOffered;
        }
        // Elsewhere the portal's keyboard is not the road, whatever the setting says: other
        // Wayland desktops go through the compositor's window list and wtype (missing here).
        QTest::newRow("other Wayland desktop")
            << DesktopKind::Other << true << true
            << CaptureCheck{"Paste route", CaptureCheck::State::Missing,
                            "copied, with the keys to press",
                            "Install wtype: sudo apt install wtype"};
    }
    void pasteRouteThroughThePortal() {
        QFETCH(DesktopKind, desktop);
        QFETCH(bool, switchedOn);
        QFETCH(bool, offered);
        QFETCH(CaptureCheck, check);
        // wtype is not set here, which the last row depends on: off GNOME and KDE the missing
        // wtype is what must be reported, even with both portal conditions true.
        DesktopSession session;
        session.wayland = true;
        session.qtPlatform = QStringLiteral("wayland");
        session.desktop = desktop;
        session.wlClipboard = true;
        // PortalPaste takes two bools in the order setting, then offer. Swapping them would still
        // compile, and only the rows in which they differ would notice.
        const QList<CaptureCheck> checks =
            CaptureChecks::describe(QStringLiteral("linux"), session, ShortcutRoute::DesktopPortal,
                                    PortalPaste{switchedOn, offered});
        QCOMPARE(checks.last(), check);
    }

    // One accelerator in the application's own notation is spelled out in the three notations the
    // desktops expect.
    void bindingTexts_data() {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("sway");
        QTest::addColumn<QString>("hyprland");
        QTest::addColumn<QString>("gnome");
        // CommandOrControl becomes the Control key in all three. The letter is lower case for sway
        // and GNOME but stays upper case for Hyprland, which also separates modifiers with spaces
        // and puts a comma before the key.
        QTest::newRow("default") << "CommandOrControl+Shift+Q"
                                 << "Ctrl+Shift+q"
                                 << "CTRL SHIFT, Q"
                                 << "<Control><Shift>q";
        // Modifiers keep the order in which the accelerator lists them. Super and Alt turn into
        // Mod4 and Mod1 for sway, and the named key Space is lower case in all three notations.
        QTest::newRow("all modifiers, named key") << "Super+Control+Alt+Shift+Space"
                                                  << "Mod4+Ctrl+Mod1+Shift+space"
                                                  << "SUPER CTRL ALT SHIFT, space"
                                                  << "<Super><Control><Alt><Shift>space";
        // Function keys keep their capital F, unlike the letter in the first row, so lowering the
        // case of the last part without exception would break this row.
        QTest::newRow("function key") << "Alt+F5"
                                      << "Mod1+F5"
                                      << "ALT, F5"
                                      << "<Alt>F5";
        // Enter has to be renamed to Return, the key's name in all three notations.
        QTest::newRow("Enter") << "CommandOrControl+Enter"
                               << "Ctrl+Return"
                               << "CTRL, Return"
                               << "<Control>Return";
    }
    void bindingTexts() {
        QFETCH(QString, accelerator);
        QFETCH(QString, sway);
        QFETCH(QString, hyprland);
        QFETCH(QString, gnome);
        QCOMPARE(KeyBindingText::swayKeys(accelerator), sway);
        QCOMPARE(KeyBindingText::hyprlandKeys(accelerator), hyprland);
        QCOMPARE(KeyBindingText::gnomeKeys(accelerator), gnome);
    }

    // Starting the command does not bring the window forward by itself, so the lines carry a focus
    // rule that matches the application's id. Sway takes it as a second command after the
    // semicolon, while Hyprland needs a second bind on the same keys.
    void bindingLinesFocusTheWindow() {
        QCOMPARE(KeyBindingText::swayLine("CommandOrControl+Shift+Q", "quilltide capture"),
                 QStringLiteral("bindsym Ctrl+Shift+q exec quilltide capture; "
                                "[app_id=\"com.quilltide.des\"] focus"));
        QCOMPARE(KeyBindingText::hyprlandLines("CommandOrControl+Shift+Q", "quilltide capture"),
                 QStringLiteral("bind = CTRL SHIFT, Q, exec, quilltide capture\n"
                                "bind = CTRL SHIFT, Q, focuswindow, ^(com.quilltide.des)$"));
    }

    // The first argument is the running executable, the second the one the PATH leads to. The
    // short name may be used only when they are the same file, or the binding would start another
    // copy.
    void captureCommandNamesTheExecutable() {
        QCOMPARE(KeyBindingText::captureCommand("/usr/bin/quilltide", "/usr/bin/quilltide"),
                 QStringLiteral("quilltide capture"));
        // Another copy first on the PATH, or none: the full path, quoted where needed.
        QCOMPARE(
            KeyBindingText::captureCommand("/opt/quilltide/bin/quilltide", "/usr/bin/quilltide"),
            QStringLiteral("/opt/quilltide/bin/quilltide capture"));
        // Inside single quotes a shell has no escape, so the apostrophe closes the quotes, follows
        // as \' and opens them again: it's becomes 'it'\''s'. The word capture stays outside the
        // quotes so that it remains an argument of its own.
        QCOMPARE(KeyBindingText::captureCommand("/home/a b/it's/quilltide", {}),
                 QStringLiteral("'/home/a b/it'\\''s/quilltide' capture"));
    }
};

// The tests need no window, so a QCoreApplication is enough and they also run without a display.
// The moc file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCaptureChecks)
#include "tst_capturechecks.moc"

// Which global shortcut service a session gets.
#include "host/shortcut/commandshortcutservice.h"
#include "host/shortcut/shortcutbackend.h"

#include <QTest>

using namespace quilltide;

// Lets the enum serve as a column type in the table below.
Q_DECLARE_METATYPE(quilltide::ShortcutBackend)

class TestShortcutBackend final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows give the session's properties, the expected choice and whether the portal may be asked.
    // Without a graphical session the answer is Command at once; X11 without Wayland gives
    // X11Grab; otherwise the portal decides between Portal and Command.
    void choice_data() {
        QTest::addColumn<bool>("graphical");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<ShortcutBackend>("expected");
        QTest::addColumn<bool>("portalAsked");
        // What the header offers: the badge only where something here hears the keys.
        QTest::addColumn<QString>("header");
        const QString badge = "badge";
        const QString setUp = "Set up hotkey";
        // clang-format off
        QTest::newRow("X11 session")            << true  << false << true  << true  << ShortcutBackend::X11Grab << false << badge;
        QTest::newRow("X11 without portal")     << true  << false << true  << false << ShortcutBackend::X11Grab << false << badge;
        QTest::newRow("Wayland with portal")    << true  << true  << false << true  << ShortcutBackend::Portal  << true  << badge;
        // X answers here as well, but Wayland takes precedence: an X grab under XWayland misses
        // keys typed into native Wayland windows.
        QTest::newRow("XWayland with portal")   << true  << true  << true  << true  << ShortcutBackend::Portal  << true  << badge;
        QTest::newRow("Wayland without portal") << true  << true  << true  << false << ShortcutBackend::Command << true  << setUp;
        QTest::newRow("no X, portal")           << true  << false << false << true  << ShortcutBackend::Portal  << true  << badge;
        QTest::newRow("neither")                << true  << false << false << false << ShortcutBackend::Command << true  << setUp;
        // Everything but the graphical flag is true, which shows that this flag overrules the
        // rest.
        QTest::newRow("command line")           << false << true  << true  << true  << ShortcutBackend::Command << false << setUp;
        // clang-format on
    }
    void choice() {
        QFETCH(bool, graphical);
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        QFETCH(bool, portal);
        QFETCH(ShortcutBackend, expected);
        QFETCH(bool, portalAsked);
        QFETCH(QString, header);
        // Counts calls of the portal probe; the lambda below captures it by reference.
        int portalQuestions = 0;
        // The X11 and portal probes are callables rather than plain flags, so the chooser can
        // leave out those it does not need.
        ShortcutSession session;
        session.graphical = graphical;
        session.wayland = wayland;
        session.x11 = [x11] {
            return x11;
        };
        session.portal = [&] {
            ++portalQuestions;
            return portal;
        };
        QCOMPARE(chooseShortcutBackend(session), expected);
        // The portal question blocks on the bus: it is asked only when it decides.
        QCOMPARE(portalQuestions, portalAsked ? 1 : 0);
        // Ties the header text to the backend: X11Grab and Portal hear keys and get the badge,
        // Command does not and gets the setup entry.
        QCOMPARE(backendHearsKeys(expected) ? QStringLiteral("badge")
                                            : QStringLiteral("Set up hotkey"),
                 header);
    }

    void commandLineRunGetsTheCommandService() {
        // No GUI application here: nothing probes X or the bus.
        QCOMPARE(chooseShortcutBackend(ShortcutSession::current()), ShortcutBackend::Command);
        const auto service = createGlobalShortcutService();
        QVERIFY(service != nullptr);
        QCOMPARE(service->route(), ShortcutRoute::DesktopBinding);
    }

    void commandRouteTellsTheLogWhy() {
        QCOMPARE(CommandShortcutService().routeDescription(),
                 QStringLiteral("the desktop's own key binding running `quilltide capture`"));
        // A reason handed to the constructor is appended in brackets; without one the description
        // stays bare, as above.
        QCOMPARE(CommandShortcutService(QStringLiteral("the desktop portal is unusable: no bus"))
                     .routeDescription(),
                 QStringLiteral("the desktop's own key binding running `quilltide capture` (the "
                                "desktop portal is unusable: no bus)"));
    }
};

QTEST_GUILESS_MAIN(TestShortcutBackend)
#include "tst_shortcutbackend.moc"

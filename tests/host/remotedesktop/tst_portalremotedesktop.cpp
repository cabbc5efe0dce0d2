// The remote keyboard against a stand-in RemoteDesktop portal on a private session bus.
#include "host/remotedesktop/portalremotedesktopservice.h"

#include "awaittask.h"
#include "fakeremotedesktopportal.h"
#include "privatesessionbus.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quilltide;
using test::FakeRemoteDesktopPortal;
using test::PrivateSessionBus;

namespace {

// Key symbols in the order they are pressed, Control before v; they are released in reverse.
const QList<quint32> kCtrlV{0xffe3, 0x76};
const QList<quint32> kCtrlShiftV{0xffe3, 0xffe1, 0x76};

// What the portal hears for a granted session before the keys.
const QStringList kAsking{"CreateSession", "SelectDevices types=1", "Start"};

// Only Error counts as a failure. Another exception passes through and fails the test instead of
// looking like a refusal.
bool fails(QCoro::Task<> task) {
    try {
        test::await(std::move(task));
    } catch (const Error &) {
        return true;
    }
    return false;
}

} // namespace

// The bus is shared by all tests, while init() gives each one a new portal and a new client
// connection.
class TestPortalRemoteDesktop final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failure here ends the run, so no test meets a missing bus.
    void initTestCase() { QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start"); }

    void init() {
        m_portal = std::make_unique<FakeRemoteDesktopPortal>(m_bus.address());
        QVERIFY(m_portal->begin());
        // Qt keeps D-Bus connections by name for the whole process, so the counter gives each test
        // a name of its own: client1, client2 and so on.
        m_client = m_bus.connect(QStringLiteral("client%1").arg(++m_clients));
        QVERIFY(m_client.isConnected());
    }

    void cleanup() { m_portal.reset(); }

    void asksOnceThenPressesInOrder() {
        PortalRemoteDesktopService service(m_client);
        QVERIFY(!service.hasSession());
        test::await(service.pressChord(kCtrlShiftV));
        QVERIFY(service.hasSession());
        test::await(service.pressChord(kCtrlV));
        // Keys go down in order and up in reverse: 6 events for the first chord, 4 for the second.
        // The second one follows without a new round of asking.
        const QStringList keys{"Key ffe3 down", "Key ffe1 down", "Key 76 down",   "Key 76 up",
                               "Key ffe1 up",   "Key ffe3 up",   "Key ffe3 down", "Key 76 down",
                               "Key 76 up",     "Key ffe3 up"};
        QCOMPARE(m_portal->calls(), kAsking + keys);
        QCOMPARE(m_portal->starts(), 1);
    }

    void refusalPressesNothing_data() {
        QTest::addColumn<uint>("code");
        QTest::newRow("the user said no") << 1u;
        QTest::newRow("the desktop failed") << 2u;
    }
    void refusalPressesNothing() {
        QFETCH(uint, code);
        m_portal->setStartAnswer(code);
        PortalRemoteDesktopService service(m_client);
        QVERIFY(fails(service.pressChord(kCtrlV)));
        QVERIFY(!service.hasSession());
        // The half-made session is closed; no key went out.
        QTRY_COMPARE(m_portal->calls(),
                     kAsking + QStringList{QStringLiteral("Close ") + m_portal->session()});
        // The next paste asks again.
        m_portal->setStartAnswer(0);
        test::await(service.pressChord(kCtrlV));
        // The refused start counts too, so one refusal and one grant make 2.
        QCOMPARE(m_portal->starts(), 2);
        QVERIFY(m_portal->calls().endsWith("Key ffe3 up"));
    }

    void closedSessionAsksAgain() {
        PortalRemoteDesktopService service(m_client);
        QSignalSpy closed(&service, &RemoteDesktopService::sessionClosed);
        test::await(service.openSession());
        QCOMPARE(m_portal->calls(), kAsking);
        m_portal->endSession();
        // The end of the session arrives as a message over the bus, so it has to be waited for.
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!service.hasSession());
        test::await(service.pressChord(kCtrlV));
        QCOMPARE(m_portal->starts(), 2);
        // Calls 0 to 2 are the first round of asking and 3 to 5 the second. No Close stands
        // between them, since the portal ended the session itself.
        QCOMPARE(m_portal->calls().mid(3, 3), kAsking);
    }

    void refusedKeyLetsGoOfWhatIsDown() {
        PortalRemoteDesktopService service(m_client);
        test::await(service.openSession());
        // Kept now, because the service gives the session up when the key is refused.
        const QString session = m_portal->session();
        // Control goes down first and is accepted, and then v is refused. As v never counted as
        // down, no "Key 76 up" is expected.
        m_portal->setRefusedKey(0x76);
        QVERIFY(fails(service.pressChord(kCtrlV)));
        // Control is let go again, and the session that took no key is given up.
        const QStringList expected{"Key ffe3 down", "Key 76 down", "Key ffe3 up",
                                   "Close " + session};
        QTRY_COMPARE(m_portal->calls().mid(3), expected);
        QVERIFY(!service.hasSession());
    }

    void concurrentChordsShareOneSession() {
        PortalRemoteDesktopService service(m_client);
        // A QCoro task starts running when it is called, so both chords are under way before the
        // first is awaited.
        QCoro::Task<> first = service.pressChord(kCtrlV);
        QCoro::Task<> second = service.pressChord(kCtrlV);
        test::await(std::move(first));
        test::await(std::move(second));
        QCOMPARE(m_portal->starts(), 1);
        // Three calls to open the one session, then two chords of four key events each.
        QCOMPARE(m_portal->calls().size(), 3 + 8);
    }

    void onlyKeysReachThePortal() {
        PortalRemoteDesktopService service(m_client);
        test::await(service.pressChord(kCtrlV));
        // Handle tokens and the empty parent window; nothing else is text.
        for (const QString &text : m_portal->texts())
            QVERIFY2(text.isEmpty() || text.startsWith(QLatin1StringView("quilltide")),
                     qPrintable(text));
    }

    void offeredKeyboard_data() {
        QTest::addColumn<uint>("types");
        QTest::addColumn<bool>("offered");
        // The types are bit flags, 1 for the keyboard and 2 for the pointer: 3 contains the
        // keyboard bit, 2 does not.
        QTest::newRow("keyboard and pointer") << 3u << true;
        QTest::newRow("pointer only") << 2u << false;
        QTest::newRow("no RemoteDesktop") << 0u << false;
    }
    void offeredKeyboard() {
        QFETCH(uint, types);
        QFETCH(bool, offered);
        m_portal->setDeviceTypes(types);
        PortalRemoteDesktopService service(m_client);
        QCOMPARE(test::await(service.offersKeyboard()), offered);
        // Asking opens no session, so the desktop asks the user nothing.
        QCOMPARE(m_portal->calls(), QStringList{});
    }

    void noPortalAtAll() {
        // The client stays on the bus with nobody there to answer. The question about the keyboard
        // then gives false, while pressing a chord throws.
        m_portal.reset();
        PortalRemoteDesktopService service(m_client);
        QVERIFY(!test::await(service.offersKeyboard()));
        QVERIFY(fails(service.pressChord(kCtrlV)));
    }

private:
    // Declared first and so destroyed last, after the connection and the portal that use it.
    PrivateSessionBus m_bus;
    // QDBusConnection has no default constructor; init() replaces this one before a test uses it.
    QDBusConnection m_client{QString()};
    std::unique_ptr<FakeRemoteDesktopPortal> m_portal;
    int m_clients = 0;
};

QTEST_GUILESS_MAIN(TestPortalRemoteDesktop)
#include "tst_portalremotedesktop.moc"

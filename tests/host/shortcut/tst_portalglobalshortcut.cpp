// The portal service against a stand-in portal on a private session bus.
#include "host/shortcut/portalglobalshortcutservice.h"

#include "awaittask.h"
#include "fakeshortcutportal.h"
#include "privatesessionbus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quilltide;
using test::FakeShortcutPortal;
using test::PrivateSessionBus;

// QSignalSpy keeps signal arguments as QVariant, and value<ShortcutEvent>() reads them back.
Q_DECLARE_METATYPE(quilltide::ShortcutEvent)

namespace {

const QString kDefault = QStringLiteral("CommandOrControl+Shift+Q");

} // namespace

// Runs the service against a FakeShortcutPortal. The bus is shared by all tests, while init()
// gives each one a new portal and a new client connection, so call counts and closed sessions
// start afresh. Calls and signals cross the bus asynchronously, hence the QTRY macros wherever a
// result arrives without being awaited.
class TestPortalGlobalShortcut final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failure here makes Qt Test skip the remaining tests, so none runs without a bus.
    void initTestCase() {
        qRegisterMetaType<ShortcutEvent>();
        QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
    }

    // The portal has to be up before a test builds its service. The growing number gives each
    // connection a name of its own: client1, client2 and so on.
    void init() {
        m_portal = std::make_unique<FakeShortcutPortal>(m_bus.address());
        QVERIFY(m_portal->begin());
        m_client = m_bus.connect(QStringLiteral("client%1").arg(++m_clients));
        QVERIFY(m_client.isConnected());
    }

    void cleanup() { m_portal.reset(); }

    void triggerTexts_data() {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default") << kDefault << "CTRL+SHIFT+q";
        QTest::newRow("named key") << "Alt+Super+PageUp"
                                   << "ALT+LOGO+Prior"; // the keysym's first name
        QTest::newRow("enter") << "Ctrl+Enter"
                               << "CTRL+Return";
        // The second plus is the key, and it is written out by name because the plus sign
        // separates the parts of a trigger.
        QTest::newRow("plus") << "Ctrl++"
                              << "CTRL+plus";
        QTest::newRow("punctuation") << "Ctrl+Shift+,"
                                     << "CTRL+SHIFT+comma";
        // Without modifiers the trigger is the bare key name, with no leading plus.
        QTest::newRow("function key alone") << "F13"
                                            << "F13";
    }
    void triggerTexts() {
        QFETCH(QString, accelerator);
        QFETCH(QString, trigger);
        // The translation is static and works without a service object.
        QCOMPARE(PortalGlobalShortcutService::portalTrigger(accelerator), trigger);
    }

    void bindsReportsAndUnbinds() {
        QVERIFY(PortalGlobalShortcutService::isAvailable(m_client));
        PortalGlobalShortcutService service(m_client);
        // The spy has to be connected before the first press, as it records just what is emitted
        // after that.
        QSignalSpy events(&service, &GlobalShortcutService::triggered);
        test::await(service.registerShortcut(kDefault));
        QVERIFY(test::await(service.isRegistered(kDefault)));
        // The portal lists a binding as id=trigger. The accelerator text itself is the id, which
        // is why press() and release() below take kDefault.
        QCOMPARE(m_portal->bound(), QStringList{kDefault + QStringLiteral("=CTRL+SHIFT+q")});

        m_portal->press(kDefault);
        m_portal->release(kDefault);
        QTRY_COMPARE(events.size(), 2);
        const auto pressed = events.at(0).at(0).value<ShortcutEvent>();
        const auto released = events.at(1).at(0).value<ShortcutEvent>();
        QCOMPARE(pressed.accelerator, kDefault);
        QCOMPARE(pressed.state, ShortcutState::Pressed);
        QCOMPARE(released.state, ShortcutState::Released);
        // Press and release of one use carry the same id, which lets a receiver pair them.
        QCOMPARE(released.id, pressed.id);

        // Another program on the bus cannot fake a use of the shortcut.
        QDBusConnection other = m_bus.connect(QStringLiteral("other%1").arg(m_clients));
        // Path, interface, member, session and shortcut id all match a real activation; what
        // differs is the connection that sends it. The service therefore has to tell signals apart
        // by their sender.
        QDBusMessage forged = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        forged << QVariant::fromValue(QDBusObjectPath(m_portal->session())) << kDefault
               << qulonglong(2) << QVariantMap();
        QVERIFY(other.send(forged));
        // Unknown ids are not reported either; the portal's next real use still is.
        m_portal->press(QStringLiteral("Ctrl+Alt+X"));
        m_portal->press(kDefault);
        // Two events from the first use and one from this press make three; a reported forgery or
        // unknown id would make it more.
        QTRY_COMPARE(events.size(), 3);
        // QTRY_COMPARE stops as soon as the count fits, so this pause gives a surplus event time
        // to show up.
        QTest::qWait(100);
        QCOMPARE(events.size(), 3);

        // Noted before unregistering, so the check below looks for the very session that carried
        // the binding.
        const QString session = m_portal->session();
        test::await(service.unregisterShortcut(kDefault));
        QVERIFY(!test::await(service.isRegistered(kDefault)));
        QTRY_VERIFY(m_portal->closed().contains(session));
        // A use arriving on the closed session is not reported.
        m_portal->release(kDefault);
        QTest::qWait(100);
        QCOMPARE(events.size(), 3);
        // Unregistering twice is an error with its own text, not a silent success.
        QCOMPARE(test::errorOf(service.unregisterShortcut(kDefault)),
                 QStringLiteral("not registered: ") + kDefault);
    }

    void registrationCompletesOnlyWhenTheDesktopAnswers() {
        PortalGlobalShortcutService service(m_client);
        // From here on the portal keeps its answers back until answerHeld() is called.
        m_portal->setHolding(true);
        bool done = false;
        // The lambda is a coroutine and its closure is gone once this statement ends. Service and
        // flag are therefore passed as parameters, which live in the coroutine frame; captures
        // would dangle after the first suspension.
        auto registering = [](PortalGlobalShortcutService &service, bool &done) -> QCoro::Task<> {
            co_await service.registerShortcut(kDefault);
            done = true;
        }(service, done);
        QTest::qWait(300);
        QVERIFY(!done);
        QVERIFY(!test::await(service.isRegistered(kDefault)));
        // The session is created, then the binding (the desktop's dialog) waits as well.
        m_portal->answerHeld();
        // The first answer completes the session request, and that alone lets the service send
        // BindShortcuts. Done must still be false, as the second answer is outstanding.
        QTRY_COMPARE(m_portal->bindCalls(), 1);
        QTest::qWait(100);
        QVERIFY(!done);
        m_portal->answerHeld();
        QTRY_VERIFY(done);
        QVERIFY(test::await(service.isRegistered(kDefault)));
    }

    // The codes are portal response codes: 0 is success, 1 a cancel by the user, 2 another
    // failure. In the "left out" row the answer is a success that lacks the requested shortcut, so
    // the service has to look at the returned list as well as the code.
    void refusedBindingRegistersNothing_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("bindNothing");
        QTest::addColumn<QString>("message");
        QTest::newRow("declined") << 1u << false
                                  << "the shortcut was declined in the desktop's dialog";
        QTest::newRow("failed") << 2u << false << "the desktop portal failed BindShortcuts";
        QTest::newRow("left out") << 0u << true << "the desktop did not bind Ctrl+Alt+K";
    }
    void refusedBindingRegistersNothing() {
        QFETCH(uint, code);
        QFETCH(bool, bindNothing);
        QFETCH(QString, message);
        PortalGlobalShortcutService service(m_client);
        m_portal->setBindAnswer(code);
        m_portal->setBindNothing(bindNothing);
        QCOMPARE(test::errorOf(service.registerShortcut(QStringLiteral("Ctrl+Alt+K"))), message);
        QVERIFY(!test::await(service.isRegistered(QStringLiteral("Ctrl+Alt+K"))));
        // The half-made session is not left open.
        QTRY_VERIFY(m_portal->closed().contains(m_portal->session()));
    }

    void malformedAcceleratorNeverReachesThePortal() {
        PortalGlobalShortcutService service(m_client);
        QCOMPARE(test::errorOf(service.registerShortcut(QStringLiteral("Ctrl+Alt+é"))),
                 QStringLiteral("unknown key: é"));
        // The text is parsed before any binding is requested, so the error comes from the parser
        // and the desktop shows no dialog.
        QCOMPARE(m_portal->bindCalls(), 0);
    }

    void overlappingChangesEndInOneSession() {
        // The setting may change again before the desktop has answered: both registrations
        // must land on one live session, the earlier sessions closed.
        PortalGlobalShortcutService service(m_client);
        // Both tasks are started before either is awaited; awaiting the first straight away would
        // remove the overlap under test.
        auto first = service.registerShortcut(QStringLiteral("Ctrl+Alt+B"));
        auto second = service.registerShortcut(QStringLiteral("Ctrl+Alt+C"));
        test::await(std::move(first));
        test::await(std::move(second));
        QVERIFY(test::await(service.isRegistered(QStringLiteral("Ctrl+Alt+B"))));
        QVERIFY(test::await(service.isRegistered(QStringLiteral("Ctrl+Alt+C"))));
        // The surviving session has to hold both shortcuts, so the second binding repeats the
        // first one's shortcut along with its own.
        QCOMPARE(m_portal->bound(), QStringList({QStringLiteral("Ctrl+Alt+B=CTRL+ALT+b"),
                                                 QStringLiteral("Ctrl+Alt+C=CTRL+ALT+c")}));
        QCOMPARE(m_portal->bindCalls(), 2);
        // Two bindings and one closed session leave one open, and the next check makes sure the
        // closed one is not the current one.
        QTRY_COMPARE(m_portal->closed().size(), 1);
        QVERIFY(!m_portal->closed().contains(m_portal->session()));
    }

    void desktopEndingTheSessionLosesTheRegistration_data() {
        QTest::addColumn<bool>("portalStops");
        QTest::addColumn<QString>("reason");
        QTest::newRow("session closed") << false << "the desktop closed the shortcuts session";
        QTest::newRow("portal stopped") << true << "the desktop portal stopped";
    }
    void desktopEndingTheSessionLosesTheRegistration() {
        QFETCH(bool, portalStops);
        QFETCH(QString, reason);
        PortalGlobalShortcutService service(m_client);
        QSignalSpy lost(&service, &GlobalShortcutService::registrationLost);
        test::await(service.registerShortcut(kDefault));
        // Either the portal leaves the bus altogether or it stays and ends just the session; the
        // service reports a different reason for each.
        if (portalStops)
            m_portal.reset();
        else
            m_portal->endSession();
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), kDefault);
        QCOMPARE(lost.at(0).at(1).toString(), reason);
        QVERIFY(!test::await(service.isRegistered(kDefault)));
        // With the portal gone there is nothing to register with again.
        if (portalStops)
            return;
        // Applying the setting again registers anew.
        test::await(service.registerShortcut(kDefault));
        QVERIFY(test::await(service.isRegistered(kDefault)));
        // Registering again must not report a second loss.
        QCOMPARE(lost.size(), 1);
    }

    void noPortal() {
        m_portal.reset();
        QVERIFY(!PortalGlobalShortcutService::isAvailable(m_client));
        QVERIFY(!PortalGlobalShortcutService::isAvailable(QDBusConnection(QString())));
    }

private:
    // Members are destroyed in reverse order, so the bus outlives the portal and the client that
    // use it.
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeShortcutPortal> m_portal;
    // QDBusConnection has no default constructor; this one is a placeholder until init() assigns
    // the real connection.
    QDBusConnection m_client{QString()};
    int m_clients = 0;
};

QTEST_GUILESS_MAIN(TestPortalGlobalShortcut)
#include "tst_portalglobalshortcut.moc"

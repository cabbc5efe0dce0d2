// The hotkey registration over the desktop portal, with a stand-in portal on a private bus:
// the registration counts (and the header badge shows) only once the desktop has bound it.
#include "desktop/hotkeyregistration.h"
#include "host/shortcut/portalglobalshortcutservice.h"

#include "awaittask.h"
#include "fakeshortcutportal.h"
#include "privatesessionbus.h"
#include "recordingtoasts.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quilltide;
using test::FakeShortcutPortal;
using test::PrivateSessionBus;
using test::RecordingToasts;

// QSignalSpy keeps signal arguments as QVariant, so the type must be known to the meta-type system
// before value<ShortcutEvent>() can read one back.
Q_DECLARE_METATYPE(quilltide::ShortcutEvent)

namespace {

const QString kDefault = QStringLiteral("CommandOrControl+Shift+Q");

} // namespace

class TestHotkeyPortal final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<ShortcutEvent>();
        // A failure here stops the whole run, since QtTest skips the test functions when
        // initTestCase() fails.
        QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
    }

    void init() {
        m_portal = std::make_unique<FakeShortcutPortal>(m_bus.address());
        QVERIFY(m_portal->begin());
        // The counter gives every test a new connection name, window1, then window2 and so on, so
        // no test asks for a name an earlier one used.
        m_service = std::make_unique<PortalGlobalShortcutService>(
            m_bus.connect(QStringLiteral("window%1").arg(++m_runs)));
        m_toasts.shown.clear();
        m_registration = std::make_unique<HotkeyRegistration>(*m_service, &m_toasts);
    }

    void cleanup() {
        // The registration holds a reference to the service, so it has to go first. The portal
        // goes last, so it is still on the bus while the other two shut down.
        m_registration.reset();
        m_service.reset();
        m_portal.reset();
    }

    void activeOnlyOnceTheDesktopBoundIt() {
        QSignalSpy active(m_registration.get(), &HotkeyRegistration::activeChanged);
        m_portal->setHolding(true);
        bool done = false;
        // The lambda captures nothing on purpose: the closure is a temporary that is gone after
        // this statement, while the coroutine is still suspended. References passed as parameters
        // stay valid in the coroutine frame because both targets outlive it.
        auto applying = [](HotkeyRegistration &registration, bool &done) -> QCoro::Task<> {
            co_await registration.apply({true, kDefault});
            done = true;
        }(*m_registration, done);
        QTest::qWait(200);
        // With holding on, each answer has to be released by hand. This one lets the session
        // through, and the bind request that follows is held in turn.
        m_portal->answerHeld(); // the session
        QTRY_COMPARE(m_portal->bindCalls(), 1);
        QTest::qWait(200); // the desktop's dialog is still open
        QVERIFY(!m_registration->isActive());
        QVERIFY(active.isEmpty());

        // Expected just before the last answer: a message logged any earlier would not be matched,
        // and the test would fail for the one still missing.
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut registered: CommandOrControl+Shift+Q");
        m_portal->answerHeld();
        QTRY_VERIFY(done);
        QVERIFY(m_registration->isActive());
        QCOMPARE(active.size(), 1);
        // The application id reached the portal before anything else did, and the badge is
        // the portal's own binding.
        QCOMPARE(m_portal->calls().mid(0, 3),
                 QStringList({"Register com.quilltide.des", "CreateSession", "BindShortcuts"}));
        QVERIFY(!m_registration->needsDesktopBinding());

        // One use of the keys reaches the window as a press and a release.
        QSignalSpy events(m_registration.get(), &HotkeyRegistration::triggered);
        m_portal->press(kDefault);
        m_portal->release(kDefault);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.at(1).at(0).value<ShortcutEvent>().state, ShortcutState::Released);
        QVERIFY(m_toasts.shown.isEmpty());
    }

    void desktopEndingTheSessionTakesTheBadgeAway() {
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut registered: CommandOrControl+Shift+Q");
        test::await(m_registration->apply({true, kDefault}));
        QVERIFY(m_registration->isActive());
        // Created after the registration succeeded, so the single signal counted below is the loss
        // and not the earlier activation.
        QSignalSpy active(m_registration.get(), &HotkeyRegistration::activeChanged);
        QTest::ignoreMessage(QtWarningMsg,
                             "Global shortcut no longer registered: CommandOrControl+Shift+Q - "
                             "the desktop closed the shortcuts session");
        m_portal->endSession();
        QTRY_COMPARE(active.size(), 1);
        QCOMPARE(active.at(0).at(0).toBool(), false);
        QVERIFY(!m_registration->isActive());
    }

    void declinedInTheDesktopShowsTheToast() {
        // This answer to the bind request ends in the "declined" message expected next.
        m_portal->setBindAnswer(1);
        QTest::ignoreMessage(QtCriticalMsg, "Failed to register global shortcut: the shortcut "
                                            "was declined in the desktop's dialog");
        test::await(m_registration->apply({true, kDefault}));
        QVERIFY(!m_registration->isActive());
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).title,
                 QStringLiteral("Failed to register hotkey: Ctrl+Shift+Q"));
    }

private:
    // Members are destroyed in reverse order, so the bus declared first outlasts everything that
    // is connected to it.
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeShortcutPortal> m_portal;
    std::unique_ptr<PortalGlobalShortcutService> m_service;
    RecordingToasts m_toasts;
    std::unique_ptr<HotkeyRegistration> m_registration;
    int m_runs = 0;
};

QTEST_GUILESS_MAIN(TestHotkeyPortal)
#include "tst_hotkeyportal.moc"

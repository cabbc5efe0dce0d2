/*
 * Drives HotkeyRegistration against an in-memory shortcut service and checks the calls it makes,
 * the messages it logs, the toasts it shows and the signals it emits. Each test gets a new service
 * and registration from init(), sets up the fake's state or failures, then runs apply() to its end
 * with test::await. The fake's call list shows the order of the questions and changes, and its
 * registered list shows what is left. Expected log messages must be announced before the step that
 * causes them.
 */
#include "desktop/hotkeyregistration.h"

#include "awaittask.h"
#include "fakeglobalshortcutservice.h"
#include "recordingtoasts.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace quilltide;
using test::FakeGlobalShortcutService;
using test::RecordingToasts;

Q_DECLARE_METATYPE(quilltide::ShortcutEvent)

namespace {

const QString kDefault = QStringLiteral("CommandOrControl+Shift+Q");

} // namespace

class TestHotkeyRegistration final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        qRegisterMetaType<ShortcutEvent>();
        // Any warning a test has not announced with ignoreMessage() fails it. The setting lasts
        // for one test function, which is why it is made here and not once for the run.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_service.emplace();
        m_toasts.shown.clear();
        m_registration.emplace(*m_service, &m_toasts);
    }
    void cleanup() {
        // Destroying the registration still calls the service to remove its shortcut, so the
        // service must outlive it.
        m_registration.reset();
        m_service.reset();
    }

    void registersAndFollowsTheSetting() {
        QSignalSpy active(&*m_registration, &HotkeyRegistration::activeChanged);
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut registered: CommandOrControl+Shift+Q");
        test::await(m_registration->apply({true, kDefault}));
        QCOMPARE(m_service->calls,
                 QStringList({"isRegistered " + kDefault, "register " + kDefault}));
        QVERIFY(m_registration->isActive());
        QCOMPARE(active.size(), 1);

        // A new combination: the old one goes without waiting, the new one is registered.
        m_service->calls.clear();
        // Moving from the default to Alt+F5 gives three calls: the old shortcut is unregistered
        // without asking whether it is there, then the new one is checked and registered.
        test::await(m_registration->apply({true, "Alt+F5"}));
        QCOMPARE(m_service->calls,
                 QStringList({"unregister " + kDefault, "isRegistered Alt+F5", "register Alt+F5"}));
        QCOMPARE(m_service->registered, QStringList({"Alt+F5"}));

        // Switched off: removed, and the badge may go.
        m_service->calls.clear();
        test::await(m_registration->apply({false, "Alt+F5"}));
        QCOMPARE(m_service->calls, QStringList({"unregister Alt+F5"}));
        QVERIFY(!m_registration->isActive());
        QCOMPARE(active.last().at(0).toBool(), false);
        QVERIFY(m_toasts.shown.isEmpty());
    }

    void commandRouteNeedsTheDesktopsBinding() {
        // Remembered, but nothing here hears the keys: the log does not claim a registration.
        m_service->routeTaken = ShortcutRoute::DesktopBinding;
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut CommandOrControl+Shift+Q is not grabbed "
                                        "here: it works once the desktop binds it to `quilltide "
                                        "capture`");
        test::await(m_registration->apply({true, kDefault}));
        QVERIFY(m_registration->isActive());
        QVERIFY(m_registration->needsDesktopBinding());
        // Switching off must also clear the binding hint, or it would stay up for a shortcut that
        // is no longer wanted.
        test::await(m_registration->apply({false, kDefault}));
        QVERIFY(!m_registration->needsDesktopBinding());
    }

    void nothingIsRegisteredWhenOffOrEmpty_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("shortcut");
        // Each row breaks one condition and keeps the other: a valid shortcut that is off, then an
        // enabled setting with no shortcut.
        QTest::newRow("switched off") << false << kDefault;
        QTest::newRow("empty accelerator") << true << QString();
    }
    void nothingIsRegisteredWhenOffOrEmpty() {
        QFETCH(bool, enabled);
        QFETCH(QString, shortcut);
        test::await(m_registration->apply({enabled, shortcut}));
        // Not even isRegistered is asked, so the decision falls before the service is touched.
        QVERIFY(m_service->calls.isEmpty());
        QVERIFY(m_toasts.shown.isEmpty());
        QVERIFY(!m_registration->isActive());
    }

    void leftoverRegistrationIsClearedFirst() {
        // Put straight into the fake, so the registration does not know of it and can find it only
        // by asking isRegistered. That is the difference from a change of combination, where it
        // removes its own shortcut unasked.
        m_service->registered = {kDefault};
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut already registered: "
                                        "CommandOrControl+Shift+Q, unregistering first...");
        QTest::ignoreMessage(QtInfoMsg, "Successfully unregistered: CommandOrControl+Shift+Q");
        QTest::ignoreMessage(QtInfoMsg, "Global shortcut registered: CommandOrControl+Shift+Q");
        test::await(m_registration->apply({true, kDefault}));
        QCOMPARE(m_service->calls, QStringList({"isRegistered " + kDefault,
                                                "unregister " + kDefault, "register " + kDefault}));
        QVERIFY(m_registration->isActive());
    }

    void failedUnregisterOfLeftoverStillTriesToRegister() {
        m_service->registered = {kDefault};
        // The leftover stays in the fake when unregistering fails, so the register call that
        // follows is refused as already registered. The first failure is just a warning; the
        // second brings the one toast.
        m_service->failUnregister = QStringLiteral("stuck");
        QTest::ignoreMessage(QtWarningMsg, "Failed to unregister existing shortcut: stuck");
        QTest::ignoreMessage(QtCriticalMsg, "Failed to register global shortcut: already "
                                            "registered: CommandOrControl+Shift+Q");
        test::await(m_registration->apply({true, kDefault}));
        QVERIFY(m_service->calls.contains("register " + kDefault));
        QCOMPARE(m_toasts.shown.size(), 1);
    }

    void failureShowsTheToastAndIsNotRetried_data() {
        QTest::addColumn<QString>("failRegister");
        QTest::addColumn<QString>("failIsRegistered");
        // The error comes from register in the first row and from isRegistered in the second. Both
        // must end in the same log message and the same toast.
        QTest::newRow("register fails") << "unknown key: œ" << QString();
        QTest::newRow("question fails") << QString() << "unknown key: œ";
    }
    void failureShowsTheToastAndIsNotRetried() {
        QFETCH(QString, failRegister);
        QFETCH(QString, failIsRegistered);
        m_service->failRegister = failRegister;
        m_service->failIsRegistered = failIsRegistered;
        QTest::ignoreMessage(QtCriticalMsg, "Failed to register global shortcut: unknown key: œ");
        test::await(m_registration->apply({true, "CommandOrControl+Alt+œ"}));
        QCOMPARE(m_toasts.shown.size(), 1);
        QCOMPARE(m_toasts.shown.at(0).kind, ToastKind::Error);
        // The toast shows the readable form: CommandOrControl becomes Ctrl, while the unknown key
        // œ is kept as typed.
        QCOMPARE(m_toasts.shown.at(0).title, "Failed to register hotkey: Ctrl+Alt+œ");
        QVERIFY(!m_registration->isActive());
    }

    void failedRemovalIsOnlyLogged() {
        test::await(m_registration->apply({true, kDefault}));
        // Set after the first apply(), so there is a live registration whose removal can fail.
        m_service->failUnregister = QStringLiteral("gone");
        QTest::ignoreMessage(QtWarningMsg, "Failed to unregister global shortcut: gone");
        test::await(m_registration->apply({false, kDefault}));
        QVERIFY(m_toasts.shown.isEmpty());
    }

    void goesAwayWithItsOwner() {
        test::await(m_registration->apply({true, kDefault}));
        m_registration.reset();
        // Checked right after the reset with no event loop in between, so the destructor itself
        // must have started the removal.
        QVERIFY(m_service->registered.isEmpty());
    }

    void passesOnOnlyItsOwnEvents() {
        QSignalSpy events(&*m_registration, &HotkeyRegistration::triggered);
        m_service->press(kDefault); // not registered yet
        test::await(m_registration->apply({true, kDefault}));
        m_service->press("Alt+F5");
        // One press() on this fake delivers both a press and a release. Of the three calls in this
        // test, the first comes too early and the second is for another shortcut, so the two
        // events counted are from this one.
        m_service->press(kDefault);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).at(0).value<ShortcutEvent>().state, ShortcutState::Pressed);
        QCOMPARE(events.at(1).at(0).value<ShortcutEvent>().state, ShortcutState::Released);
    }

private:
    // Optionals let init() build both objects anew in place. The registration is declared after
    // the service it refers to, so it is also destroyed before it.
    std::optional<FakeGlobalShortcutService> m_service;
    RecordingToasts m_toasts;
    std::optional<HotkeyRegistration> m_registration;
};

QTEST_GUILESS_MAIN(TestHotkeyRegistration)
#include "tst_hotkeyregistration.moc"

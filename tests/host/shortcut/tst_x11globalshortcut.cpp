// Real key grabs on a private Xvfb server, pressed with real xdotool keystrokes.
#include "host/error.h"
#include "host/shortcut/x11globalshortcutservice.h"

#include "awaittask.h"
#include "xvfbserver.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <optional>

using namespace quilltide;

// Needed to read the event back from the QVariant in which QSignalSpy stores it.
Q_DECLARE_METATYPE(quilltide::ShortcutEvent)

namespace {

// Set by main() to its local server before the tests run, and valid until qExec returns. Tests and
// helpers reach the display and xdotool through it.
test::XvfbServer *server = nullptr;

// Another X client that holds Ctrl+Shift+Q on the root window, the way a second program
// with the same global shortcut would.
class OtherClient final {
public:
    // Grabs the combination on the root window of the first screen. The server works with
    // keycodes, so XK_q is first looked up in the keyboard map and the first match is used. The
    // keycode list is allocated for the caller and must be freed.
    OtherClient() {
        m_connection = xcb_connect(qPrintable(server->display()), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_q);
        m_keycode = codes[0];
        std::free(codes);
        xcb_key_symbols_free(symbols);
        // Waiting for the check makes sure that the server has handled the grab before the
        // constructor returns, so a test can rely on it. The result is null on success, which
        // free() accepts.
        std::free(xcb_request_check(
            m_connection,
            xcb_grab_key_checked(m_connection, 1, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                 m_keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    }
    // The server drops a client's grabs when its connection closes; no explicit ungrab is needed.
    ~OtherClient() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_keycode_t m_keycode;
};

} // namespace

// init() builds a new service for each test and cleanup() destroys it, so no grab is carried over.
// The X server and its keyboard state are shared, however: a test that switches a lock key on has
// to switch it off again.
class TestX11GlobalShortcut final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void reportsPressAndReleaseOfTheCombination();
    void worksWithTheLockKeysOn();
    void releaseCountsWhenModifiersGoUpFirst();
    void unregisterStopsTheEvents();
    void combinationHeldByAnotherClientFailsTheRegistration();
    void malformedAcceleratorFails();
    void modifiersHeldFollowsTheKeyboard();

private:
    void pressAndCollect(const QString &keys, QSignalSpy &spy, int count);
    // Optional, so that the service can be built and torn down around each test while this object
    // lives on.
    std::optional<X11GlobalShortcutService> m_service;
};

void TestX11GlobalShortcut::init() {
    qRegisterMetaType<ShortcutEvent>();
    m_service.emplace();
}

void TestX11GlobalShortcut::cleanup() {
    m_service.reset();
}

// Sends one keystroke and waits up to 3 seconds for the events. The count is the spy's total, not
// the number of new events: a second keystroke on the same spy needs 4, not 2.
void TestX11GlobalShortcut::pressAndCollect(const QString &keys, QSignalSpy &spy, int count) {
    QVERIFY(server->xdotool({QStringLiteral("key"), keys}));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), count, 3000);
}

void TestX11GlobalShortcut::reportsPressAndReleaseOfTheCombination() {
    QSignalSpy spy(&*m_service, &GlobalShortcutService::triggered);
    test::await(m_service->registerShortcut(QStringLiteral("CommandOrControl+Shift+Q")));
    QVERIFY(test::await(m_service->isRegistered(QStringLiteral("CommandOrControl+Shift+Q"))));
    // Registrations are looked up by their exact text. This spelling means the same keys, yet it
    // was not the one registered.
    QVERIFY(!test::await(m_service->isRegistered(QStringLiteral("Ctrl+Shift+Q"))));

    // Q alone and Ctrl+Q are not the combination.
    QVERIFY(server->xdotool({QStringLiteral("key"), QStringLiteral("q")}));
    QVERIFY(server->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    // The total of 2 also covers the two keystrokes above: had either been reported, the count
    // would be too high.
    pressAndCollect(QStringLiteral("ctrl+shift+q"), spy, 2);
    const auto press = spy.at(0).at(0).value<ShortcutEvent>();
    const auto release = spy.at(1).at(0).value<ShortcutEvent>();
    QCOMPARE(press.accelerator, QStringLiteral("CommandOrControl+Shift+Q"));
    QCOMPARE(press.state, ShortcutState::Pressed);
    QCOMPARE(release.state, ShortcutState::Released);
    QCOMPARE(release.id, press.id);
    test::await(m_service->unregisterShortcut(QStringLiteral("CommandOrControl+Shift+Q")));
}

void TestX11GlobalShortcut::worksWithTheLockKeysOn() {
    QSignalSpy spy(&*m_service, &GlobalShortcutService::triggered);
    test::await(m_service->registerShortcut(QStringLiteral("Ctrl+Shift+Q")));
    // An X grab matches the modifier state exactly and lock keys are part of that state, so a grab
    // for Ctrl+Shift alone would miss these presses. The first round has NumLock on, the second
    // both locks, bringing the total to 2 and then 4.
    for (const char *lock : {"Num_Lock", "Caps_Lock"}) {
        QVERIFY(server->xdotool({QStringLiteral("key"), QString::fromLatin1(lock)}));
        pressAndCollect(QStringLiteral("ctrl+shift+q"), spy, spy.size() + 2);
    }
    // NumLock off again leaves CapsLock alone on.
    QVERIFY(server->xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    pressAndCollect(QStringLiteral("ctrl+shift+q"), spy, 6);
    // Switches CapsLock off again, since the next tests use the same server.
    QVERIFY(server->xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
}

void TestX11GlobalShortcut::releaseCountsWhenModifiersGoUpFirst() {
    QSignalSpy spy(&*m_service, &GlobalShortcutService::triggered);
    test::await(m_service->registerShortcut(QStringLiteral("Ctrl+Shift+Q")));
    // Keys are pressed and released in separate steps, so q goes up when Ctrl and Shift are no
    // longer held. The release must still count, or the shortcut would appear stuck.
    QVERIFY(server->xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+q")}));
    QVERIFY(server->xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift")}));
    QVERIFY(server->xdotool({QStringLiteral("keyup"), QStringLiteral("q")}));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 3000);
    QCOMPARE(spy.at(1).at(0).value<ShortcutEvent>().state, ShortcutState::Released);
}

void TestX11GlobalShortcut::unregisterStopsTheEvents() {
    QSignalSpy spy(&*m_service, &GlobalShortcutService::triggered);
    test::await(m_service->registerShortcut(QStringLiteral("Alt+F7")));
    test::await(m_service->unregisterShortcut(QStringLiteral("Alt+F7")));
    QVERIFY(!test::await(m_service->isRegistered(QStringLiteral("Alt+F7"))));
    QCOMPARE(test::errorOf(m_service->unregisterShortcut(QStringLiteral("Alt+F7"))),
             QStringLiteral("not registered: Alt+F7"));
    QVERIFY(server->xdotool({QStringLiteral("key"), QStringLiteral("alt+F7")}));
    // A registration made after it still arrives, so the first one would have by now.
    test::await(m_service->registerShortcut(QStringLiteral("Alt+F8")));
    pressAndCollect(QStringLiteral("alt+F8"), spy, 2);
    // The first recorded event belongs to Alt+F8, so the earlier Alt+F7 press produced none.
    QCOMPARE(spy.at(0).at(0).value<ShortcutEvent>().accelerator, QStringLiteral("Alt+F8"));
}

void TestX11GlobalShortcut::combinationHeldByAnotherClientFailsTheRegistration() {
    {
        // The inner scope ends this client's life, and with it its grab, before the registration
        // is tried again.
        OtherClient other;
        QCOMPARE(
            test::errorOf(m_service->registerShortcut(QStringLiteral("CommandOrControl+Shift+Q"))),
            QStringLiteral("the key combination is held by another program: "
                           "CommandOrControl+Shift+Q"));
        QVERIFY(!test::await(m_service->isRegistered(QStringLiteral("CommandOrControl+Shift+Q"))));
    }
    // Once the other program is gone, nothing of the failed attempt stands in the way.
    QSignalSpy spy(&*m_service, &GlobalShortcutService::triggered);
    // The server notices the other client's disconnection in its own time.
    QString error;
    // Retries for up to 50 pauses of 50 ms, 2.5 seconds in all, and stops at the first success. If
    // none succeeds, the comparison after the loop shows the last error.
    for (int attempt = 0; attempt < 50; ++attempt) {
        error =
            test::errorOf(m_service->registerShortcut(QStringLiteral("CommandOrControl+Shift+Q")));
        if (error.isEmpty())
            break;
        QTest::qWait(50);
    }
    QCOMPARE(error, QString());
    pressAndCollect(QStringLiteral("ctrl+shift+q"), spy, 2);
}

void TestX11GlobalShortcut::malformedAcceleratorFails() {
    // Parse errors arrive through the returned task with the parser's own message.
    QCOMPARE(test::errorOf(m_service->registerShortcut(QStringLiteral("Ctrl+Ü"))),
             QStringLiteral("unknown key: Ü"));
    QCOMPARE(test::errorOf(m_service->registerShortcut(QString())),
             QStringLiteral("empty accelerator"));
}

void TestX11GlobalShortcut::modifiersHeldFollowsTheKeyboard() {
    QVERIFY(!m_service->modifiersHeld());
    QVERIFY(server->xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
    // The key change reaches the service through the X server, so the state is polled for up to 2
    // seconds instead of being read once.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->modifiersHeld(), 2000);
    QVERIFY(server->xdotool({QStringLiteral("keyup"), QStringLiteral("shift")}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->modifiersHeld(), 2000);
}

// Written by hand because the order matters: the private server has to run, and DISPLAY and the
// platform name have to be set, before QGuiApplication picks its platform plugin and connects. The
// locals are destroyed in reverse order, so the server goes last.
int main(int argc, char **argv) {
    test::XvfbServer xvfb;
    // An empty display name means that the server did not start. The run then fails rather than
    // falling back to the user's own display.
    if (xvfb.display().isEmpty()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    server = &xvfb;
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11GlobalShortcut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11globalshortcut.moc"

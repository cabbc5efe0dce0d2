// The global hotkey end to end: a private Xvfb with openbox, the real host services, another
// X client holding a selection, and real xdotool keystrokes.
#include "desktop/hotkeyregistration.h"
#include "host/error.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"
#include "host/shortcut/x11globalshortcutservice.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/workspaceview.h"

#include "runningapp.h"
#include "tempdatadir.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

using namespace quilltide;

namespace {

// Drives the application inside the test's own process, with other X clients as its counterparts
// on a private display. Main starts the server and its window manager, then lends the server
// through this pointer, so no helper below may run before main has set it. A test builds an App,
// brings a helper window to the front, types the combination and waits for the result in the
// application's widgets, in the window manager's active window or in the helper's output. The
// tests share one display, so lock keys and key grabs have to be put back before the next one.
test::XvfbServer *server = nullptr;
const QString kCombination = QStringLiteral("CommandOrControl+Shift+Q");

// Another program in front: its window holds a selected text.
class OtherApplication final {
public:
    // The title also finds the window again: bringForward searches by it, so windows open at the
    // same time need titles that don't match each other.
    OtherApplication(const QString &text, const QString &title)
        : m_title(title) {
        m_process.start(QStringLiteral(SELECTION_WINDOW), {text, title});
    }
    // The helper runs its event loop until it is closed, so it is killed and then waited for,
    // which also ends its hold on the selection.
    ~OtherApplication() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Waits until it is shown and makes it the active window.
    bool bringForward() {
        // Output gathers across reads because a pipe may deliver the word in pieces, such as "rea"
        // and then "dy". A second call skips this loop, as m_ready stays set.
        while (!m_ready) {
            if (!m_process.waitForReadyRead(20000))
                return false;
            m_output += m_process.readAllStandardOutput();
            m_ready = m_output.contains("ready\n");
        }
        // The search blocks until a window with the title exists, and its answer is kept for later
        // calls. It may list several ids, one to a line, so the activation takes the first.
        if (m_window.isEmpty())
            m_window = server->xdotoolOutput({"search", "--sync", "--name", m_title});
        return !m_window.isEmpty() &&
               server->xdotool({"windowactivate", "--sync", m_window.section('\n', 0, 0)});
    }
    // Looks through everything printed so far, so once true it stays true; a helper that has seen
    // the keys can't be used to show that a later press was held back.
    bool sawCombination() {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains("combination");
    }

private:
    QString m_title;
    QProcess m_process;
    QByteArray m_output;
    QString m_window;
    bool m_ready = false;
};

// A client that holds Ctrl+Shift+Q on the root window before the application asks for it.
class CombinationHolder final {
public:
    // X lets one client grab a given key and modifier set on a window, so a later request for the
    // same grab fails.
    CombinationHolder() {
        m_connection = xcb_connect(qPrintable(server->display()), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_q);
        // The checked request waits for the server's answer, so the grab is settled before the
        // constructor returns. The answer is null on success, which free accepts.
        std::free(xcb_request_check(
            m_connection,
            xcb_grab_key_checked(m_connection, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                 codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    // The server drops a client's grabs when its connection closes, which frees the combination
    // for later tests.
    ~CombinationHolder() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t *m_connection;
};

// The application as it starts, with the X11 shortcut service.
struct App : test::RunningApp {
    // A derived class's members are destroyed before those of its base, so without the reset in
    // the destructor this folder would go while host still lived.
    test::TempDataDir data;

    // Not shown: as `quilltide capture` starts it when no window is running.
    explicit App(bool shown = true) {
        qputenv("QUILLTIDE_DATA_DIR", data.path().toLocal8Bit());
        ServiceFactories factories;
        factories.globalShortcut = [] {
            return std::make_unique<X11GlobalShortcutService>();
        };
        start(std::move(factories), shown);
    }
    // The window goes before the data folder it uses.
    ~App() override { host.reset(); }

    QString input() const { return content->workspaceView()->inputPane()->editor()->toPlainText(); }
    // Asks the window manager's view through xdotool, not Qt's. Output that isn't a number
    // converts to 0, which matches no window.
    bool isActive() const {
        return server->xdotoolOutput({"getactivewindow"}).toULongLong() ==
               content->window()->winId();
    }
    void setHotkey(bool enabled) { RunningApp::setHotkey(enabled, kCombination); }
};

// With no window named, xdotool types through the XTEST extension, so key grabs act as they do for
// a keyboard. The effects arrive later, so callers wait for them.
bool press() {
    return server->xdotool({"key", "ctrl+shift+q"});
}

} // namespace

class TestHotkeyX11 final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows the workspace generation through three presses: starting from 4, say, it is 5 after
    // the first capture, still 5 after the repeated text, and 7 after New Chat and the capture
    // that follows.
    void capturedTextReachesTheInputBoxAndTheWindowComesForward() {
        App app;
        QTRY_VERIFY(app.content->hotkeyRegistration()->isActive());
        QCOMPARE(app.content->header()->hotkeyText(), QStringLiteral("Ctrl + Shift + Q"));

        OtherApplication editor(QStringLiteral("  rough prompt, blanks kept  "),
                                QStringLiteral("Editor one"));
        QVERIFY(editor.bringForward());
        // Without this, the later wait for the window to become active could pass though nothing
        // had brought it forward.
        QVERIFY(!app.isActive());
        const int generation = app.content->workspaceGeneration();
        QVERIFY(press());
        QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("  rough prompt, blanks kept  "),
                                  5000);
        QCOMPARE(app.content->workspaceGeneration(), generation + 1);
        QTRY_VERIFY_WITH_TIMEOUT(app.isActive(), 5000);
        QVERIFY(app.content->captureOrigin());
        QCOMPARE(app.content->captureOrigin()->title, QStringLiteral("Editor one"));
        QTRY_VERIFY(app.toastTitles().contains(QStringLiteral("Text pasted to input prompt")));
        QVERIFY(!editor.sawCombination());

        // The same text again leaves the user's edits alone.
        app.content->workspaceView()->inputPane()->editor()->setPlainText(
            QStringLiteral("edited by hand"));
        QVERIFY(editor.bringForward());
        QVERIFY(press());
        QTRY_VERIFY_WITH_TIMEOUT(app.isActive(), 5000);
        // The input already holds the expected text, so a retrying comparison would pass at once.
        // The pause gives a late overwrite time to show.
        QTest::qWait(300);
        QCOMPARE(app.input(), QStringLiteral("edited by hand"));
        QCOMPARE(app.content->workspaceGeneration(), generation + 1);

        // After New Chat the same text starts a fresh workspace.
        app.content->newChat();
        QVERIFY(editor.bringForward());
        QVERIFY(press());
        QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("  rough prompt, blanks kept  "),
                                  5000);
        QCOMPARE(app.content->workspaceGeneration(), generation + 3);

        // NumLock on: still the combination.
        OtherApplication other(QStringLiteral("second text"), QStringLiteral("Editor two"));
        QVERIFY(other.bringForward());
        // NumLock adds a modifier bit to key events, and X matches a grab's modifiers exactly, so
        // a grab of Ctrl+Shift alone would miss this press. The second toggle restores the shared
        // keyboard state.
        QVERIFY(server->xdotool({"key", "Num_Lock"}));
        QVERIFY(press());
        QVERIFY(server->xdotool({"key", "Num_Lock"}));
        QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("second text"), 5000);
        QVERIFY(!other.sawCombination());
    }

    // `quilltide capture` with no window running: the selection is copied while the other
    // program still has the focus, not the stale clipboard, and the window appears after.
    void captureCommandReadsTheSelectionBeforeTheWindowShows() {
        {
            OtherApplication editor(QStringLiteral("NEW"), QStringLiteral("Mousepad"));
            QVERIFY(editor.bringForward());
            // A decoy: a capture that read the clipboard would put OLD in the input and the
            // comparison below would time out.
            QApplication::clipboard()->setText(QStringLiteral("OLD"));
            App app(false);
            app.content->runCaptureThenShow();
            QTRY_COMPARE_WITH_TIMEOUT(app.input(), QStringLiteral("NEW"), 5000);
            QVERIFY(app.content->captureOrigin());
            QCOMPARE(app.content->captureOrigin()->title, QStringLiteral("Mousepad"));
            QTRY_VERIFY_WITH_TIMEOUT(app.isActive(), 5000);
        }

        // Nothing selected: the window still appears, saying so.
        OtherApplication blank(QStringLiteral("   "), QStringLiteral("Blank two"));
        QVERIFY(blank.bringForward());
        App second(false);
        second.content->runCaptureThenShow();
        QTRY_VERIFY_WITH_TIMEOUT(second.toastTitles().contains(QStringLiteral("No text selected")),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(second.content->window()->isVisible(), 5000);
    }

    // The selection exists here but holds three blanks, which count as no text. Unlike a
    // successful capture, this leaves the other window active.
    void blankSelectionSaysNoTextSelected() {
        App app;
        QTRY_VERIFY(app.content->hotkeyRegistration()->isActive());
        OtherApplication blank(QStringLiteral("   "), QStringLiteral("Blank one"));
        QVERIFY(blank.bringForward());
        QVERIFY(press());
        QTRY_VERIFY_WITH_TIMEOUT(app.toastTitles().contains(QStringLiteral("No text selected")),
                                 5000);
        QCOMPARE(app.input(), QString());
        QVERIFY(!app.isActive());
    }

    void switchedOffTheCombinationReachesTheFrontApplication() {
        App app;
        QTRY_VERIFY(app.content->hotkeyRegistration()->isActive());
        app.setHotkey(false);
        // Checked without retrying: the registration must be off by the time setHotkey returns.
        // The helper then seeing the keys shows that the grab is gone, as a grab would have kept
        // them from it.
        QVERIFY(!app.content->hotkeyRegistration()->isActive());
        QVERIFY(app.content->header()->hotkeyText().isEmpty());
        OtherApplication editor(QStringLiteral("kept where it is"), QStringLiteral("Editor three"));
        QVERIFY(editor.bringForward());
        QVERIFY(press());
        QTRY_VERIFY_WITH_TIMEOUT(editor.sawCombination(), 5000);
        QCOMPARE(app.input(), QString());
    }

    void combinationHeldElsewhereShowsTheRegistrationToast() {
        // Declared before the App so that its grab comes first; the other order would let the
        // application win the combination.
        CombinationHolder holder;
        App app;
        QTRY_VERIFY_WITH_TIMEOUT(
            app.toastTitles().contains(QStringLiteral("Ctrl+Shift+Q is taken by another program "
                                                      "\u2014 record another shortcut")),
            5000);
        QVERIFY(!app.content->hotkeyRegistration()->isActive());
        // The badge does not promise a key that does nothing.
        QVERIFY(app.content->header()->hotkeyText().isEmpty());
    }
};

int main(int argc, char **argv) {
    test::XvfbServer xvfb;
    if (xvfb.display().isEmpty() || !xvfb.startWindowManager()) {
        std::fprintf(stderr, "could not start Xvfb with openbox\n");
        return 1;
    }
    server = &xvfb;
    // Qt chooses its platform and connects to the display while QApplication is constructed, so
    // both variables come first. Helper processes inherit DISPLAY too. As xvfb is declared before
    // app, the server outlives Qt's connection to it.
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestHotkeyX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeyx11.moc"

/*
 * Tests the settings dialog: recording the global hotkey, the switches for login, clipboard,
 * checks and background mode, and the guide for desktops that need a key binding. Most tests use
 * Setup, which puts the dialog over a bare window with a real store and storage; one uses the
 * whole main window to follow a change as far as the shortcut registration and the header. Input
 * goes in as simulated keys and clicks, and the effect is read from the store, the storage or the
 * fakes. A hotkey has a stored form, "CommandOrControl+Shift+Q", and a shown form, "Ctrl + Shift +
 * Q", and the checks keep the two apart.
 */
#include "fakeautostartservice.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "desktop/startatlogin.h"
#include "host/error.h"
#include "host/hostcommands.h"
#include "host/mainwindow.h"
#include "host/system/mainwindowcontrol.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "storage/localstorage.h"
#include "ui/mainwindowcontent.h"
#include "ui/settings/backgroundmode.h"
#include "ui/settings/captureguidebox.h"
#include "ui/settings/hotkeyrecorder.h"
#include "ui/settings/settingsdialog.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/workspace/appheader.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

const QString kDefault = QStringLiteral("CommandOrControl+Shift+Q");

// The dialog over a window, on a real store (outside the host: the settings document is what
// a restart reads back) with a scripted start-at-login entry.
struct Setup {
    TempDataDir data;
    FakeHostServices host{data.path()};
    // Kept as a raw pointer so that tests can script the entry after the host has taken it over.
    // It may be used only when withAutostart is true; otherwise the constructor deletes the
    // object.
    FakeAutostartService *autostart = new FakeAutostartService;
    std::unique_ptr<AppCore> core = std::make_unique<AppCore>(nullptr, data.paths());
    QWidget window;
    // This and background take the storage from core, and background also the window, so they have
    // to be declared after both.
    StartAtLogin startAtLogin{&host.services(), core->storage()};
    BackgroundMode background;
    SettingsDialog *dialog;

    explicit Setup(bool trayAvailable = false, bool withAutostart = true)
        : background(core->storage(), &window, trayAvailable) {
        // startAtLogin already exists when the entry is registered here, so it cannot depend on
        // finding the entry in its own constructor.
        if (withAutostart)
            host.services().registerAutostart(std::unique_ptr<AutostartService>(autostart));
        else
            delete autostart;
        window.resize(1400, 700);
        window.show();
        dialog = new SettingsDialog(store(), startAtLogin, background, &window);
    }
    // The dialog goes first, by hand. Left to its parent window it would be destroyed after
    // background and startAtLogin, which are declared later than the window and to which it was
    // given references.
    ~Setup() { delete dialog; }

    AppStore &store() const { return core->store(); }
    GlobalHotkey hotkey() const { return store().settings().globalHotkey; }
    HotkeyRecorder *recorder() const { return dialog->recorder(); }

    // The spy is created before open(), so a signal sent during that call is counted. The count is
    // checked ahead of wait(), because wait() looks only for a new signal and would time out if
    // the signal had already come.
    bool open() {
        QSignalSpy settled(dialog, &SettingsDialog::startAtLoginSettled);
        dialog->open();
        return QTest::qWaitForWindowExposed(dialog) && (settled.count() || settled.wait(2000));
    }
    // Keys as the keyboard sends them, to whatever has the focus in the dialog.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The helper keeps no record of keys held down earlier, so each call has to name the
        // modifiers that are meant to be down.
        QTest::keyPress(dialog, key, modifiers);
    }
    void release(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyRelease(dialog, key, modifiers);
    }
    void startRecording() {
        QTest::mouseClick(recorder()->recordButton(), Qt::LeftButton);
        QVERIFY(recorder()->isRecording());
        // The field shows this prompt until a key press gives it something else to display.
        QCOMPARE(recorder()->recordingField()->text(), QStringLiteral("Press keys..."));
    }
};

// Visibility is taken relative to root, so a label counts as hidden when it or a parent below root
// is hidden, whether or not root itself is on the screen.
QStringList visibleTexts(const QWidget *root) {
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // The pattern matches, and so fails the test on, any warning that does not begin with one
        // of the two listed texts. Each negative lookahead stands at the start of the line and
        // turns the match down for its own text only.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints)"
                           // The offscreen platform has no tray of its own.
                           "(?!QObject::connect: No such signal "
                           "QPlatformNativeInterface::systemTrayWindowChanged).*")));
    }

    // The rows pin down the limits: the height is 85 % of the window's, the width 95 % below 640
    // pixels and 500 from there on. For 600 x 500 that gives 570 x 425.
    void sizeRules_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("most");
        QTest::newRow("narrow window: 95 %") << QSize(600, 500) << QSize(570, 425);
        // Takes both the rounding and the last width under the limit: 95 % of 639 is 607.05, cut
        // to 607, while one pixel more drops the width to 500.
        QTest::newRow("just below 640") << QSize(639, 700) << QSize(607, 595);
        QTest::newRow("from 640: 500 at most") << QSize(640, 700) << QSize(500, 595);
        QTest::newRow("wide window") << QSize(1400, 1000) << QSize(500, 850);
        QTest::newRow("tiny window") << QSize(300, 200) << QSize(285, 170);
    }
    void sizeRules() {
        QFETCH(QSize, window);
        QFETCH(QSize, most);
        // The rule is a static function of the window size, so no dialog has to be opened for it.
        QCOMPARE(SettingsDialog::maximumSizeFor(window), most);
    }

    void showsTheDefaultHotkey() {
        Setup s;
        QVERIFY(s.open());
        const QStringList texts = visibleTexts(s.dialog);
        for (const char *text :
             {"Settings", "Configure application preferences and keyboard shortcuts",
              "Global Hotkey", "Capture selected text from any application", "Keyboard Shortcut",
              "OS Requirements:"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        // Collects the items by object name and reads their accessible names, so the requirement
        // is checked as a screen reader would announce it.
        const QStringList items = [&] {
            QStringList names;
            for (const QLabel *label : s.dialog->requirementsBox()->findChildren<QLabel *>(
                     QStringLiteral("requirementItem")))
                names << label->accessibleName();
            return names;
        }();
        // Only this system's requirement.
        QCOMPARE(items, QStringList({"Linux: Requires xdotool (sudo apt install xdotool)"}));
        QVERIFY(s.dialog->hotkeySwitch()->isChecked());
        QCOMPARE(s.recorder()->field()->text(), QStringLiteral("Ctrl + Shift + Q"));
        // The button reads "Change" while a combination is set and "Record" when there is none.
        QCOMPARE(s.recorder()->recordButton()->text(), QStringLiteral("Change"));
        QVERIFY(s.recorder()->clearButton()->isVisible());
        QVERIFY(!s.recorder()->recordingField()->isVisible());
        QVERIFY(!s.recorder()->hint()->isVisible());
        QCOMPARE(s.recorder()->field()->font().styleHint(), QFont::TypeWriter);
        // Within its size rules over a 900 x 700 window.
        QVERIFY(s.dialog->width() <= 500);
        // Setup's window is 700 high, and 85 % of that is 595; its width of 1400 puts the dialog
        // under the 500 limit.
        QVERIFY(s.dialog->height() <= 595);

        // The switch is a named toggle a screen reader can tell on from off.
        QAccessibleInterface *toggle =
            QAccessible::queryAccessibleInterface(s.dialog->hotkeySwitch());
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("Global Hotkey"));
        QVERIFY(toggle->state().checkable);
        QVERIFY(toggle->state().checked);
        QCOMPARE(s.recorder()->clearButton()->accessibleName(), QStringLiteral("Clear shortcut"));
    }

    // Modifier-only and unmodified presses record nothing, nor does Shift alone (it would take
    // the capital letter from every program); the first release after a valid combination
    // stores it whole.
    void recordsOnlyModifiedKeys() {
        Setup s;
        QVERIFY(s.open());
        s.startRecording();
        s.press(Qt::Key_Shift, Qt::ShiftModifier);
        // A held modifier is not yet a combination, so nothing is pending and its release neither
        // stores anything nor ends the recording.
        QCOMPARE(s.recorder()->pending(), QString());
        s.release(Qt::Key_Shift);
        QVERIFY(s.recorder()->isRecording());
        s.press(Qt::Key_Q);
        s.release(Qt::Key_Q);
        QVERIFY(s.recorder()->isRecording());
        // A plain Q was pressed and released, but with nothing pending the release had nothing to
        // store and the old hotkey stands.
        QCOMPARE(s.hotkey().shortcut, kDefault);

        s.press(Qt::Key_Shift, Qt::ShiftModifier);
        s.press(Qt::Key_Q, Qt::ShiftModifier);
        QCOMPARE(s.recorder()->pending(), QString());
        // Shift with a letter gets a hint of its own that names the key, instead of the general
        // one checked further down.
        QCOMPARE(s.recorder()->hint()->text(),
                 QStringLiteral("Add Ctrl, Alt or Super \u2014 Shift+Q would take the capital Q "
                                "from every application"));
        QVERIFY(s.recorder()->hint()->isVisible());
        s.release(Qt::Key_Q, Qt::ShiftModifier);
        QVERIFY(s.recorder()->isRecording());
        QCOMPARE(s.hotkey().shortcut, kDefault);

        s.press(Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
        s.press(Qt::Key_W, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(s.recorder()->recordingField()->text(), QStringLiteral("Shift + Alt + W"));
        // A valid combination brings back the general hint, so the warning about Shift+Q does not
        // outlive the press it was about.
        QCOMPARE(s.recorder()->hint()->text(),
                 QStringLiteral("Press a key combination with Ctrl, Alt or Super, or a function "
                                "key"));
        // W is the first key let go after a valid press, and that release stores the combination
        // and ends the recording.
        s.release(Qt::Key_W, Qt::AltModifier | Qt::ShiftModifier);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.hotkey(), GlobalHotkey({true, QStringLiteral("Shift+Alt+W")}));
        QCOMPARE(s.recorder()->field()->text(), QStringLiteral("Shift + Alt + W"));
        // The keys still held go to the dialog again.
        s.release(Qt::Key_Shift, Qt::AltModifier);
        // The recording is over by the time Shift comes up, so this late release must not store a
        // shorter combination over the full one.
        QCOMPARE(s.hotkey().shortcut, QStringLiteral("Shift+Alt+W"));
    }

    void modifiersComeInTheirOwnOrder() {
        Setup s;
        QVERIFY(s.open());
        s.startRecording();
        s.press(Qt::Key_Alt, Qt::AltModifier);
        s.press(Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier);
        s.press(Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
        // Alt went down before Shift, yet Shift is written first: the order is fixed and does not
        // follow the order of the presses.
        QCOMPARE(s.recorder()->pending(), QStringLiteral("Shift+Alt+K"));
        // A later valid press replaces the pending one; the first release commits although
        // Alt and Shift are still held.
        s.press(Qt::Key_F5, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
        s.release(Qt::Key_Shift, Qt::AltModifier | Qt::ControlModifier);
        // Shift+Alt+K was pending before F5 and is gone without a trace. F5 is stored with Ctrl,
        // Shift and Alt in the fixed order, including the Shift whose release triggered the
        // storing.
        QCOMPARE(s.hotkey().shortcut, QStringLiteral("CommandOrControl+Shift+Alt+F5"));
        QVERIFY(!s.recorder()->isRecording());
    }

    // While recording the recorder hears every key first: Escape neither closes the dialog nor
    // ends the recording, Tab moves no focus, and both can be recorded.
    void escapeAndTabAreRecorded() {
        Setup s;
        QVERIFY(s.open());
        s.startRecording();
        // Remembered so that the test can tell whether Tab moved the focus, as it would in a
        // dialog that is not recording.
        QWidget *focus = QApplication::focusWidget();
        s.press(Qt::Key_Escape);
        s.release(Qt::Key_Escape);
        s.press(Qt::Key_Tab);
        s.release(Qt::Key_Tab);
        QVERIFY(s.dialog->isVisible());
        // Escape and Tab without a modifier make no valid combination, so they are swallowed and
        // the recording goes on.
        QVERIFY(s.recorder()->isRecording());
        QCOMPARE(QApplication::focusWidget(), focus);
        // With Ctrl held the same key is a valid combination, and its release stores it instead of
        // closing the dialog.
        s.press(Qt::Key_Escape, Qt::ControlModifier);
        s.release(Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(s.hotkey().shortcut, QStringLiteral("CommandOrControl+Escape"));
        QVERIFY(s.dialog->isVisible());

        // Not recording, Escape closes the dialog as usual.
        s.press(Qt::Key_Escape);
        QVERIFY(!s.dialog->isVisible());
    }

    void cancelAndClosingStoreNothing() {
        Setup s;
        QVERIFY(s.open());
        s.startRecording();
        s.press(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(s.recorder()->pending(), QStringLiteral("CommandOrControl+P"));
        // Cancelling drops the pending combination while the keys are still down, so the release
        // that follows finds nothing to store.
        QTest::mouseClick(s.recorder()->cancelButton(), Qt::LeftButton);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.recorder()->pending(), QString());
        s.release(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(s.hotkey().shortcut, kDefault);

        // Closed with keys down: the release after it reaches nothing of the recorder.
        s.startRecording();
        s.press(Qt::Key_P, Qt::ControlModifier);
        // Closing the dialog ends the recording at once, before the key is released; the old
        // hotkey is kept just as with the cancel button.
        s.dialog->reject();
        QVERIFY(!s.recorder()->isRecording());
        s.release(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(s.hotkey().shortcut, kDefault);
        // The same dialog object is opened a second time, which shows that no trace of the
        // broken-off recording is left in its fields.
        QVERIFY(s.open());
        QCOMPARE(s.recorder()->field()->text(), QStringLiteral("Ctrl + Shift + Q"));
        QVERIFY(!s.recorder()->recordingField()->isVisible());
    }

    void clearingAndSwitchingOff() {
        Setup s;
        QVERIFY(s.open());
        QTest::mouseClick(s.recorder()->clearButton(), Qt::LeftButton);
        // Clearing empties the combination but leaves the hotkey switched on, so enabled with an
        // empty shortcut is a valid state that other code has to expect.
        QCOMPARE(s.hotkey(), GlobalHotkey({true, QString()}));
        QCOMPARE(s.recorder()->field()->text(), QStringLiteral("Not set"));
        QVERIFY(!s.recorder()->clearButton()->isVisible());
        QCOMPARE(s.recorder()->recordButton()->text(), QStringLiteral("Record"));

        s.startRecording();
        s.press(Qt::Key_Space, Qt::AltModifier);
        s.release(Qt::Key_Space, Qt::AltModifier);
        QCOMPARE(s.hotkey(), GlobalHotkey({true, QStringLiteral("Alt+Space")}));

        // Off hides the recorder and the requirements and keeps the combination; on again
        // shows it unchanged. The dialog keeps its top edge: the switch stays under the pointer.
        const int top = s.dialog->geometry().top();
        // Measured in screen coordinates, because hiding the section makes the dialog shorter: a
        // dialog centred again would carry the switch away although its place inside the dialog
        // had not changed.
        const int switchTop = s.dialog->hotkeySwitch()->mapToGlobal(QPoint(0, 0)).y();
        QTest::mouseClick(s.dialog->hotkeySwitch(), Qt::LeftButton);
        QCOMPARE(s.dialog->geometry().top(), top);
        QCOMPARE(s.dialog->hotkeySwitch()->mapToGlobal(QPoint(0, 0)).y(), switchTop);
        QCOMPARE(s.hotkey(), GlobalHotkey({false, QStringLiteral("Alt+Space")}));
        QVERIFY(!s.dialog->hotkeySection()->isVisible());
        QVERIFY(!visibleTexts(s.dialog).contains(QStringLiteral("OS Requirements:")));
        // The way back goes over the keyboard, so the switch is covered for both the mouse and the
        // space bar.
        QTest::keyClick(s.dialog->hotkeySwitch(), Qt::Key_Space);
        QCOMPARE(s.hotkey(), GlobalHotkey({true, QStringLiteral("Alt+Space")}));
        QCOMPARE(s.dialog->geometry().top(), top);
        QVERIFY(s.dialog->requirementsBox()->isVisible());
        QCOMPARE(s.recorder()->field()->text(), QStringLiteral("Alt + Space"));

        // Stored at once, so a restart reads it back.
        s.store().persistNow();
        // Both steps have to be finished before the second AppCore is built, as that one starts
        // from the files under the same data paths and shares no memory with the first.
        s.core->storage().flush();
        AppCore again(nullptr, s.data.paths());
        QCOMPARE(again.store().settings().globalHotkey,
                 GlobalHotkey({true, QStringLiteral("Alt+Space")}));
    }

    // In the window: the setting drives the registration and the header badge.
    void theWindowFollowsTheDialog() {
        TempDataDir data;
        FakeHostServices host(data.path());
        HostCommands commands;
        MainWindow window;
        auto *content = new MainWindowContent(host.services(), commands, data.paths());
        window.setContent(content);
        window.resize(1400, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeGlobalShortcutService &shortcuts = host.shortcuts();
        AppHeader *header = content->header();
        // The fake records the stored form of the hotkey and the header shows the readable one.
        // Both are awaited, since they follow after the window is up.
        QTRY_COMPARE(shortcuts.registered, QStringList({kDefault}));
        QTRY_COMPARE(header->hotkeyText(), QStringLiteral("Ctrl + Shift + Q"));

        content->openSettingsDialog();
        SettingsDialog *dialog = content->settingsDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        HotkeyRecorder *recorder = dialog->recorder();
        QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);
        QCOMPARE(recorder->field()->text(), QStringLiteral("Not set"));
        QTRY_VERIFY(shortcuts.registered.isEmpty());
        // The badge goes away together with the registration, so an empty hotkey is not announced
        // in the header.
        QVERIFY(!header->hotkeyBadge()->isVisible());

        QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
        QTest::keyPress(dialog, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyRelease(dialog, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // The new combination replaces the old one in the list: the test expects exactly one
        // registered entry, not an added one.
        QTRY_COMPARE(shortcuts.registered, QStringList({"CommandOrControl+Alt+K"}));
        QTRY_COMPARE(header->hotkeyText(), QStringLiteral("Ctrl + Alt + K"));

        QTest::mouseClick(dialog->hotkeySwitch(), Qt::LeftButton);
        // Switching off ends the registration although the combination itself stays in the
        // settings.
        QTRY_VERIFY(shortcuts.registered.isEmpty());
        QVERIFY(!header->hotkeyBadge()->isVisible());
        dialog->reject();
        // Waits for the history to finish loading, so that the window and the services are not
        // torn down while the load is still under way.
        QTRY_VERIFY(content->core().store().state().historyLoaded);
    }

    void clickBesideTheDialogClosesIt() {
        Setup s;
        // A real button beside the dialog shows whether the closing click is passed on: the spy
        // stays at 0 for the click that closes the dialog and reaches 1 for the next.
        auto *beside = new QPushButton(QStringLiteral("Beside"), &s.window);
        beside->show();
        QSignalSpy clicked(beside, &QPushButton::clicked);
        QVERIFY(s.open());
        QTest::mouseClick(beside, Qt::LeftButton);
        QVERIFY(!s.dialog->isVisible());
        // The click closed the dialog and went no further.
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(beside, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Clicks inside leave it open.
        QVERIFY(s.open());
        QTest::mouseClick(s.dialog->hotkeySwitch(), Qt::LeftButton);
        QVERIFY(s.dialog->isVisible());
    }

    // Walks one guide box through three situations, GNOME, sway and X11, and checks which steps,
    // lines and buttons each of them offers.
    void captureGuideOffersTheBindingAndTriesACapture() {
        Setup setup;
        CaptureGuideBox *guide = setup.dialog->captureGuide();
        QStringList added;
        QString failAdding;
        QStringList copied;
        int tries = 0;
        // These actions replace the real capture, the change to the desktop's settings and the
        // clipboard. They note what was asked of them in the locals above, so the test changes
        // nothing on the machine it runs on.
        CaptureGuideBox::Actions actions;
        actions.tryCapture = [&]() -> QCoro::Task<HotkeyCapture::Outcome> {
            ++tries;
            co_return HotkeyCapture::Outcome{HotkeyCapture::Outcome::Kind::NothingSelected,
                                             "No text selected", "Select text first."};
        };
        // The texts are taken by value, because a coroutine can go on after the caller's arguments
        // are gone.
        actions.addGnomeBinding = [&](QString accelerator, QString command) -> QCoro::Task<> {
            added << accelerator + " -> " + command;
            // The text is looked at when the action runs, so filling it later makes the second
            // attempt fail with the same set of actions.
            if (!failAdding.isEmpty())
                throw Error(failAdding);
            co_return;
        };
        actions.copyText = [&](const QString &text) {
            copied << text;
        };
        guide->setActions(std::move(actions));

        CaptureGuideBox::Situation gnome;
        gnome.session.wayland = true;
        gnome.session.qtPlatform = "wayland";
        gnome.session.desktop = DesktopKind::Gnome;
        gnome.session.wlClipboard = true;
        gnome.session.gsettings = true;
        gnome.hotkeyRoute = ShortcutRoute::DesktopBinding;
        gnome.accelerator = kDefault;
        gnome.command = "quilltide capture";
        guide->setSituation(gnome);
        setup.store().updateSettings([](AppSettings &s) { s.globalHotkey = {true, kDefault}; });
        QVERIFY(setup.open());
        QVERIFY(guide->isVisible());
        QVERIFY(visibleTexts(guide).contains("✗ Hotkey route: your desktop's key binding — Bind "
                                             "the keys to the capture command as shown below"));
        QVERIFY(guide->bindingSteps()->text().contains("Custom Shortcuts"));
        // GNOME has a button that adds the binding, so the line to copy is not shown there.
        QVERIFY(!guide->bindingLine()->isVisible());

        // Nothing is written before the user confirms.
        QVERIFY(guide->addGnomeButton()->isVisible());
        QCOMPARE(guide->addGnomeButton()->accessibleName(), guide->addGnomeButton()->text());
        // The first click only brings up the confirm button; the list of additions stays empty
        // until that one is pressed.
        QTest::mouseClick(guide->addGnomeButton(), Qt::LeftButton);
        QVERIFY(added.isEmpty());
        QVERIFY(guide->confirmGnomeButton()->isVisible());
        QTest::mouseClick(guide->confirmGnomeButton(), Qt::LeftButton);
        QTRY_COMPARE(guide->gnomeResult()->text(),
                     QStringLiteral("Added: press Ctrl + Shift + Q in any application."));
        // The action gets the accelerator in its stored form together with the command, while the
        // result text above names the keys in readable form.
        QCOMPARE(added, QStringList({kDefault + " -> quilltide capture"}));
        failAdding = "gsettings set failed: No such schema";
        QTest::mouseClick(guide->addGnomeButton(), Qt::LeftButton);
        QTest::mouseClick(guide->confirmGnomeButton(), Qt::LeftButton);
        // The error thrown by the action ends up in the result label, behind a fixed beginning,
        // and replaces the earlier success message.
        QTRY_COMPARE(guide->gnomeResult()->text(),
                     QStringLiteral("Could not add it: gsettings set failed: No such schema"));

        // sway: the line with its focus rule, to copy.
        CaptureGuideBox::Situation sway = gnome;
        // A copy that differs from the GNOME situation in the desktop alone, so each change in
        // what the guide offers comes from that.
        sway.session.desktop = DesktopKind::Sway;
        guide->setSituation(sway);
        QVERIFY(!guide->addGnomeButton()->isVisible());
        QVERIFY(guide->bindingLine()->isVisible());
        QVERIFY(guide->bindingSteps()->text().contains("no activation token"));
        QTest::mouseClick(guide->copyButton(), Qt::LeftButton);
        // The stored "CommandOrControl+Shift+Q" becomes "Ctrl+Shift+q", with the letter in lower
        // case, and the focus rule follows after the semicolon.
        QCOMPARE(copied, QStringList({"bindsym Ctrl+Shift+q exec quilltide capture; "
                                      "[app_id=\"com.quilltide.des\"] focus"}));
        QCOMPARE(guide->copyButton()->accessibleName(), guide->copyButton()->text());

        // "Try it" says what the capture came to.
        QTest::mouseClick(guide->tryButton(), Qt::LeftButton);
        QTRY_COMPARE(guide->tryResult()->text(),
                     QStringLiteral("No text selected: Select text first."));
        // The action ran once for the one click; opening the dialog and changing the situation
        // must not start a capture of their own.
        QCOMPARE(tries, 1);

        // Keys grabbed here: no binding to make, and nothing offered for one.
        CaptureGuideBox::Situation x11;
        // The session's other fields keep their defaults, so this is a session without Wayland
        // that has xdotool.
        x11.session.xdotool = true;
        x11.accelerator = kDefault;
        guide->setSituation(x11);
        QVERIFY(!guide->bindingSteps()->isVisible());
        QVERIFY(!guide->bindingLine()->isVisible());
        QVERIFY(!guide->addGnomeButton()->isVisible());
        QVERIFY(visibleTexts(guide).contains("✓ Hotkey route: X grab"));
    }

    void startAtLoginSwitch() {
        Setup s;
        // Set before the dialog opens, because opening is when the switch takes over the state of
        // the entry.
        s.autostart->enabled = true;
        QVERIFY(s.open());
        ToggleSwitch *toggle = s.dialog->startAtLoginSwitch();
        QVERIFY(toggle->isEnabled());
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Start at login"));

        // This spy counts across the whole test, so the later checks ask for 2 and then 3 signals
        // and wait only if that signal has not come yet.
        QSignalSpy settled(s.dialog, &SettingsDialog::startAtLoginSettled);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(settled.count() || settled.wait(2000));
        QVERIFY(!s.autostart->enabled);
        QVERIFY(!toggle->isChecked());
        QVERIFY(s.startAtLogin.turnedOffByUser());
        // Turning it off is also noted in the storage, apart from the entry itself; that note is
        // how a choice of the user can be told from an entry that is merely absent.
        QCOMPARE(s.core->storage().item(StartAtLogin::storageKey()), QStringLiteral("off"));

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(settled.count() == 2 || settled.wait(2000));
        QVERIFY(s.autostart->enabled);
        QVERIFY(!s.startAtLogin.turnedOffByUser());

        // A failure leaves the switch as the entry is and says why.
        s.autostart->failWith = QStringLiteral("read-only folder");
        // Has to stand before the click: it announces the expected warning, which init() would
        // otherwise turn into a failure. The test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Failed to change start at login: read-only folder");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(settled.count() == 3 || settled.wait(2000));
        QVERIFY(toggle->isChecked());
        // The attempt failed, so it must not be noted as the user's choice either.
        QVERIFY(!s.startAtLogin.turnedOffByUser());
        QCOMPARE(s.dialog->startAtLoginNote()->text(),
                 QStringLiteral("Could not turn it off: read-only folder"));
    }

    void startAtLoginUnavailable() {
        // The second argument leaves the autostart service unregistered, which is the case where
        // the switch is disabled and the note gives the reason.
        Setup s(false, false);
        QVERIFY(s.open());
        QVERIFY(!s.dialog->startAtLoginSwitch()->isEnabled());
        QCOMPARE(s.dialog->startAtLoginNote()->text(),
                 QStringLiteral("Not available in this session"));
    }

    void keepChecksSwitch() {
        Setup s;
        QVERIFY(s.open());
        ToggleSwitch *toggle = s.dialog->keepChecksSwitch();
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Check what rewrites keep"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!s.store().settings().keepChecks);
        // The other direction: a change made straight in the store has to move the switch while
        // the dialog is open, without a click.
        s.store().updateSettings([](AppSettings &settings) { settings.keepChecks = true; });
        QVERIFY(toggle->isChecked());
    }

    void keepClipboardSwitch() {
        Setup s;
        QVERIFY(s.open());
        ToggleSwitch *toggle = s.dialog->keepClipboardSwitch();
        // Off until the user asks for it, unlike the switch for the checks, which starts on.
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Keep my clipboard"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(s.store().settings().keepClipboard);
        s.store().updateSettings([](AppSettings &settings) { settings.keepClipboard = false; });
        QVERIFY(!toggle->isChecked());
    }

    void pasteIntoOthersSwitch() {
        Setup s;
        QVERIFY(s.open());
        // Hidden until the session is one where the desktop's remote keyboard pastes.
        QVERIFY(!s.dialog->pasteIntoOthersRow()->isVisible());
        // Whether the row is offered is decided outside the dialog and can change while it is
        // open; the setting itself is left alone by it.
        s.dialog->setPasteIntoOthersOffered(true);
        QVERIFY(s.dialog->pasteIntoOthersRow()->isVisible());
        ToggleSwitch *toggle = s.dialog->pasteIntoOthersSwitch();
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Paste into other applications"));
        QVERIFY(toggle->accessibleDescription().contains(QStringLiteral("once per session")));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(s.store().settings().pasteIntoOthers);
        s.store().updateSettings([](AppSettings &settings) { settings.pasteIntoOthers = false; });
        QVERIFY(!toggle->isChecked());
        s.dialog->setPasteIntoOthersOffered(false);
        QVERIFY(!s.dialog->pasteIntoOthersRow()->isVisible());
    }

    void backgroundSwitchWithoutTray() {
        Setup s(false);
        QVERIFY(s.open());
        ToggleSwitch *toggle = s.dialog->backgroundSwitch();
        QVERIFY(!toggle->isEnabled());
        QVERIFY(!toggle->isChecked());
        QVERIFY(s.dialog->backgroundNote()->text().contains(QStringLiteral("no system tray")));
        // A disabled switch carries its reason in the accessible description too, so it is not
        // only the visible note that explains it.
        QCOMPARE(toggle->accessibleDescription(), s.dialog->backgroundNote()->text());
        // Closing the window quits as it always did.
        QVERIFY(QApplication::quitOnLastWindowClosed());
        // close() returns true when the window accepts it, so without a tray closing is not turned
        // into hiding.
        QVERIFY(s.window.close());
        QVERIFY(!s.window.isVisible());
    }

    // On: closing only hides the window, and bringing it forward (the hotkey, a second start)
    // shows it again. Off: closing closes it and the last window closed ends the run.
    void backgroundSwitchWithTray() {
        Setup s(true);
        QVERIFY(s.open());
        ToggleSwitch *toggle = s.dialog->backgroundSwitch();
        QVERIFY(toggle->isEnabled());
        QVERIFY(!toggle->isChecked());
        // The tray being available is not enough; the icon is made only once the mode is switched
        // on.
        QVERIFY(!s.background.trayIcon());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(s.background.isActive());
        QCOMPARE(s.core->storage().item(BackgroundMode::storageKey()), QStringLiteral("true"));
        // This flag belongs to the whole application and outlives the test, which is one reason
        // the mode is switched off again at the end.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QVERIFY(s.background.trayIcon());
        QStringList entries;
        for (const QAction *action : s.background.trayMenu()->actions())
            entries << action->text();
        // The empty text is the separator, so the entries count as 0, 1, 2, 3, and index 1 used
        // below is "Capture Selection".
        QCOMPARE(entries, QStringList({"Show Quilltide", "Capture Selection", "", "Quit"}));
        s.dialog->reject();

        // close() returns false because the window turns the close event down and hides instead;
        // the check after it shows that it is gone from the screen all the same.
        QVERIFY(!s.window.close());
        QVERIFY(!s.window.isVisible());
        MainWindowControl control(&s.window);
        // Showing the window is a coroutine, and waitFor() runs the event loop until it is done,
        // so the result can be checked right after.
        QCoro::waitFor(control.unminimize());
        QVERIFY(s.window.isVisible());

        QSignalSpy capture(&s.background, &BackgroundMode::captureRequested);
        s.background.trayMenu()->actions().at(1)->trigger();
        QCOMPARE(capture.count(), 1);

        // Remembered for the next run.
        BackgroundMode next(s.core->storage(), nullptr, true);
        // The second object shares nothing but the storage with the first and has no window, so it
        // can know the state only from the stored "true".
        QVERIFY(next.isEnabled());

        // Switching off puts back the quit flag, takes the icon away and lets the window close for
        // real again.
        s.background.setEnabled(false);
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(!s.background.trayIcon());
        QVERIFY(s.window.close());
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

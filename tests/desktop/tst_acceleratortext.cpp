/*
 * Checks how keyboard shortcuts are turned into text and read back. One group covers display: the
 * stored form, such as CommandOrControl+Shift+Q, is rendered for the settings, for a badge and in
 * a compact form. The other follows recording: a Qt key code becomes a browser-style value, the
 * value a token, and modifiers plus token a candidate shortcut, with a hint when the combination
 * is refused. The last test feeds recorded shortcuts to the parser of the shortcut service, so the
 * two sides have to agree on the format.
 */
#include "desktop/acceleratortext.h"

#include "host/error.h"
#include "host/shortcut/accelerator.h"

#include <QTest>

using namespace quilltide;

// Qt Test runs a slot once for each row of the slot with the same name plus _data. QFETCH needs
// the column's exact name and type.
class TestAcceleratorText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsDisplay_data() {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("shown");
        // An empty accelerator is shown as words, not as an empty field.
        QTest::newRow("none") << ""
                              << "Not set";
        QTest::newRow("default") << "CommandOrControl+Shift+Q"
                                 << "Ctrl + Shift + Q";
        // Super is shown as Win here, while the badge form keeps it.
        QTest::newRow("super") << "Super+Alt+K"
                               << "Win + Alt + K";
        // Each of the two names is replaced once: the first CommandOrControl becomes Ctrl and the
        // first Super becomes Win, while the repeats stay as they are.
        QTest::newRow("only the first is replaced")
            << "CommandOrControl+CommandOrControl+Super+Super"
            << "Ctrl + CommandOrControl + Win + Super";
        // The parts are trimmed and joined with one space on either side of the plus, so the
        // uneven spacing of the input disappears.
        QTest::newRow("parts trimmed") << " Shift + Alt +F5 "
                                       << "Shift + Alt + F5";
        QTest::newRow("one part") << "F12"
                                  << "F12";
        QTest::newRow("named key") << "CommandOrControl+Alt+PageDown"
                                   << "Ctrl + Alt + PageDown";
    }
    void settingsDisplay() {
        QFETCH(QString, accelerator);
        QFETCH(QString, shown);
        QCOMPARE(AcceleratorText::settingsDisplay(accelerator), shown);
    }

    void badgeDisplay_data() {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default on linux") << "CommandOrControl+Shift+Q"
                                          << "linux"
                                          << "Ctrl + Shift + Q";
        // Of the three platforms listed, macos alone changes the result: CommandOrControl reads
        // Cmd there and Ctrl on the others.
        QTest::newRow("default on macos") << "CommandOrControl+Shift+Q"
                                          << "macos"
                                          << "Cmd + Shift + Q";
        QTest::newRow("default on windows") << "CommandOrControl+Shift+Q"
                                            << "windows"
                                            << "Ctrl + Shift + Q";
        // Unlike the settings form: Super stays, parts keep their spaces.
        QTest::newRow("untrimmed") << "Super+ Alt+K"
                                   << "linux"
                                   << "Super +  Alt + K";
        // As in the settings form, a repeated CommandOrControl is replaced just the first time.
        QTest::newRow("only the first") << "CommandOrControl+CommandOrControl+A"
                                        << "macos"
                                        << "Cmd + CommandOrControl + A";
    }
    void badgeDisplay() {
        QFETCH(QString, accelerator);
        QFETCH(QString, platform);
        QFETCH(QString, shown);
        QCOMPARE(AcceleratorText::badgeDisplay(accelerator, platform), shown);
    }

    // From the Qt key code, through the value a browser reports, to the accelerator's token.
    void keyTokens_data() {
        // The value column is what keyValue must give for the key, and the token column what
        // keyToken must make of that value. Where the value is empty, the token is not checked.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("token");
        QTest::newRow("letter") << int(Qt::Key_Q) << "Q"
                                << "Q";
        QTest::newRow("digit") << int(Qt::Key_5) << "5"
                               << "5";
        // A space would be invisible in the shortcut's text, so its token is a word.
        QTest::newRow("space") << int(Qt::Key_Space) << " "
                               << "Space";
        QTest::newRow("punctuation") << int(Qt::Key_Comma) << ","
                                     << ",";
        // A shifted digit arrives as the character it types and stays that character; it is not
        // traced back to the digit.
        QTest::newRow("shifted digit") << int(Qt::Key_Exclam) << "!"
                                       << "!";
        // The plus sign is also the separator between parts, yet its token stays the bare
        // character; recordedAcceleratorsParse checks that the parser copes with it.
        QTest::newRow("plus") << int(Qt::Key_Plus) << "+"
                              << "+";
        QTest::newRow("accented letter") << int(Qt::Key_Adiaeresis) << "Ä"
                                         << "Ä";
        QTest::newRow("return") << int(Qt::Key_Return) << "Enter"
                                << "Enter";
        // Qt has separate codes for the main and the keypad Enter; both have to give the same
        // value.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "Enter"
                                      << "Enter";
        QTest::newRow("escape") << int(Qt::Key_Escape) << "Escape"
                                << "Escape";
        QTest::newRow("tab") << int(Qt::Key_Tab) << "Tab"
                             << "Tab";
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, which has to come out as plain
        // Tab.
        QTest::newRow("shift tab") << int(Qt::Key_Backtab) << "Tab"
                                   << "Tab";
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "Backspace"
                                   << "Backspace";
        QTest::newRow("delete") << int(Qt::Key_Delete) << "Delete"
                                << "Delete";
        QTest::newRow("home") << int(Qt::Key_Home) << "Home"
                              << "Home";
        QTest::newRow("page down") << int(Qt::Key_PageDown) << "PageDown"
                                   << "PageDown";
        // Value and token differ for the arrows: ArrowUp loses its prefix and becomes Up.
        QTest::newRow("up") << int(Qt::Key_Up) << "ArrowUp"
                            << "Up";
        QTest::newRow("left") << int(Qt::Key_Left) << "ArrowLeft"
                              << "Left";
        QTest::newRow("f5") << int(Qt::Key_F5) << "F5"
                            << "F5";
        QTest::newRow("f24") << int(Qt::Key_F24) << "F24"
                             << "F24";
        // Modifier keys give no value, so one pressed alone does not count as the key of a
        // shortcut.
        QTest::newRow("shift") << int(Qt::Key_Shift) << ""
                               << "";
        QTest::newRow("control") << int(Qt::Key_Control) << ""
                                 << "";
        QTest::newRow("meta") << int(Qt::Key_Meta) << ""
                              << "";
        QTest::newRow("super") << int(Qt::Key_Super_L) << ""
                               << "";
        QTest::newRow("alt gr") << int(Qt::Key_AltGr) << ""
                                << "";
        // A key that has no name here gives an empty value too, so it cannot be recorded.
        QTest::newRow("unnamed media key") << int(Qt::Key_VolumeUp) << ""
                                           << "";
    }
    void keyTokens() {
        QFETCH(int, key);
        QFETCH(QString, value);
        QFETCH(QString, token);
        QCOMPARE(AcceleratorText::keyValue(key), value);
        if (!value.isEmpty())
            QCOMPARE(AcceleratorText::keyToken(value), token);
    }

    void tokensFromValues_data() {
        // Values are passed in directly, which covers forms that the key table above does not
        // contain: q is raised to Q, and KeyA loses its prefix.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("token");
        QTest::newRow("lower case") << "q"
                                    << "Q";
        QTest::newRow("space") << " "
                               << "Space";
        QTest::newRow("arrow") << "ArrowDown"
                               << "Down";
        QTest::newRow("key prefix") << "KeyA"
                                    << "A";
        // A longer name keeps its own case; only the single letter is raised.
        QTest::newRow("name unchanged") << "Escape"
                                        << "Escape";
    }
    void tokensFromValues() {
        QFETCH(QString, value);
        QFETCH(QString, token);
        QCOMPARE(AcceleratorText::keyToken(value), token);
    }

    void candidates_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("candidate");
        // Plain ints, since the values of a row must have exactly the type declared for their
        // column.
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const int alt = Qt::AltModifier;
        const int meta = Qt::MetaModifier;
        QTest::newRow("shift alone") << shift << int(Qt::Key_Shift) << "";
        QTest::newRow("q alone") << 0 << int(Qt::Key_Q) << "";
        // Shift alone is too little for a key that types something, because Shift+Q is just a
        // capital Q. The same goes for the shifted digit and the space below.
        QTest::newRow("shift q is refused") << shift << int(Qt::Key_Q) << "";
        QTest::newRow("shift 1 is refused") << shift << int(Qt::Key_Exclam) << "";
        QTest::newRow("shift space is refused") << shift << int(Qt::Key_Space) << "";
        // Function keys type nothing, so they are accepted bare or with Shift only.
        QTest::newRow("bare f5") << 0 << int(Qt::Key_F5) << "F5";
        QTest::newRow("shift f12") << shift << int(Qt::Key_F12) << "Shift+F12";
        QTest::newRow("alt q") << alt << int(Qt::Key_Q) << "Alt+Q";
        // A held Meta is recorded as CommandOrControl and not as Super.
        QTest::newRow("super q") << meta << int(Qt::Key_Q) << "CommandOrControl+Q";
        QTest::newRow("default") << (ctrl | shift) << int(Qt::Key_Q) << "CommandOrControl+Shift+Q";
        QTest::newRow("meta counts as command")
            << (meta | shift) << int(Qt::Key_Q) << "CommandOrControl+Shift+Q";
        // Both modifiers map to the same name, which must appear once.
        QTest::newRow("control and meta once")
            << (ctrl | meta) << int(Qt::Key_K) << "CommandOrControl+K";
        // The names come out as CommandOrControl, Shift, Alt and then the key, however the flags
        // were combined.
        QTest::newRow("fixed order")
            << (alt | shift | ctrl) << int(Qt::Key_Up) << "CommandOrControl+Shift+Alt+Up";
        QTest::newRow("modifier with modifiers") << (ctrl | shift) << int(Qt::Key_Alt) << "";
        QTest::newRow("escape") << ctrl << int(Qt::Key_Escape) << "CommandOrControl+Escape";
        QTest::newRow("space") << alt << int(Qt::Key_Space) << "Alt+Space";
        // The keypad flag tells where the key sits. It does not count as a modifier, so this is a
        // bare 5 and gives no shortcut.
        QTest::newRow("keypad is no modifier") << int(Qt::KeypadModifier) << int(Qt::Key_5) << "";
        // Control is held, but a key without a value leaves nothing to record.
        QTest::newRow("unnamed key") << ctrl << int(Qt::Key_VolumeUp) << "";
    }
    void candidates() {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, candidate);
        // The table holds the modifiers as an int, so they are turned back into Qt's flag type
        // here.
        QCOMPARE(AcceleratorText::candidate(Qt::KeyboardModifiers(modifiers), key), candidate);
    }

    void refusals_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("hint");
        // The start shared by the hints of the refused rows; the reason for the refusal follows
        // it.
        const QString add = QStringLiteral("Add Ctrl, Alt or Super \u2014 ");
        QTest::newRow("shift q") << int(Qt::ShiftModifier) << int(Qt::Key_Q)
                                 << add + "Shift+Q would take the capital Q from every application";
        // Alt-Gr arrives as a bare character.
        QTest::newRow("alt-gr q") << 0 << int(Qt::Key_At)
                                  << add + "@ would take the @ key from every application";
        // The hint names the bare key as Q but speaks of the letter q, where the Shift row above
        // speaks of the capital Q.
        QTest::newRow("bare letter")
            << 0 << int(Qt::Key_Q) << add + "Q would take the letter q from every application";
        QTest::newRow("accepted") << int(Qt::ControlModifier) << int(Qt::Key_Q) << "";
        // The hint is empty although candidate gives no shortcut for this input either, so an
        // empty hint alone does not mean that a shortcut was accepted.
        QTest::newRow("modifier only") << int(Qt::ShiftModifier) << int(Qt::Key_Shift) << "";
        QTest::newRow("function key") << int(Qt::ShiftModifier) << int(Qt::Key_F3) << "";
    }
    void refusals() {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, hint);
        QCOMPARE(AcceleratorText::refusal(Qt::KeyboardModifiers(modifiers), key), hint);
    }

    // No spaces around the plus signs, unlike in the settings and badge forms.
    void compactDisplay() {
        QCOMPARE(AcceleratorText::compactDisplay("CommandOrControl+Shift+Q"), "Ctrl+Shift+Q");
        QCOMPARE(AcceleratorText::compactDisplay("Alt+Space"), "Alt+Space");
    }

    // Whatever the recorder makes from a common key, the shortcut service can read back.
    void recordedAcceleratorsParse() {
        // Letters and digits from both ends of their range, named keys, function keys and
        // punctuation. Key_Plus is the special one: joined like the others it gives
        // CommandOrControl+Shift++, where the last plus is the key and not a separator.
        const int keys[] = {Qt::Key_A,     Qt::Key_Z,      Qt::Key_0,      Qt::Key_9,
                            Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab,
                            Qt::Key_Up,    Qt::Key_PageUp, Qt::Key_F1,     Qt::Key_F12,
                            Qt::Key_Comma, Qt::Key_Plus,   Qt::Key_Delete, Qt::Key_Backspace};
        for (const int key : keys) {
            // Control is held as well as Shift, so no key here is refused for want of a modifier.
            const QString accelerator =
                AcceleratorText::candidate(Qt::ControlModifier | Qt::ShiftModifier, key);
            try {
                // The parsed value is not used; what counts is that nothing is thrown.
                Accelerator::parse(accelerator);
            } catch (const Error &error) {
                // Caught here so that the failure names the shortcut. QFAIL leaves the test, so
                // the keys after it are not tried.
                QFAIL(qPrintable(accelerator + QStringLiteral(": ") + error.message()));
            }
        }
    }
};

// Key codes and modifier flags are plain enums, so neither a window nor a display is needed.
QTEST_GUILESS_MAIN(TestAcceleratorText)
#include "tst_acceleratortext.moc"

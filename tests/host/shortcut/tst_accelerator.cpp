/*
 * Checks how an accelerator text becomes four modifier flags and one X11 keysym, and which message
 * a bad text is refused with. Qt Test runs a slot's _data function first and then the slot once
 * per row, so new cases belong in the tables. Valid rows are compared as whole Accelerator values
 * built by make(); refused rows compare the complete text of the thrown Error, so a change of
 * wording in the parser shows up here.
 */
#include "host/error.h"
#include "host/shortcut/accelerator.h"

#include <QTest>

#include <X11/keysym.h>

using namespace quilltide;

// QTest tables store their cells as QVariant, which needs the type declared before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(quilltide::Accelerator)

class TestAccelerator final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesValidTexts_data();
    void parsesValidTexts();
    void refusesWithAClearMessage_data();
    void refusesWithAClearMessage();
};

namespace {

Accelerator make(bool control, bool shift, bool alt, bool super, std::uint32_t keysym) {
    Accelerator accelerator;
    accelerator.control = control;
    accelerator.shift = shift;
    accelerator.alt = alt;
    accelerator.super = super;
    accelerator.keysym = keysym;
    return accelerator;
}

} // namespace

void TestAccelerator::parsesValidTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Accelerator>("expected");
    // A letter is expected as its lower-case keysym although the text has a capital Q; Shift is
    // carried by the flag alone.
    QTest::newRow("default") << "CommandOrControl+Shift+Q" << make(true, true, false, false, XK_q);
    QTest::newRow("short forms, any case")
        << "cmdorctrl+ALT+s" << make(true, false, true, false, XK_s);
    // Repeating a modifier is allowed: these four words set just two flags, control and super.
    QTest::newRow("ctrl and control are one modifier")
        << "Ctrl+Control+Meta+Super+1" << make(true, false, false, true, XK_1);
    QTest::newRow("F1") << "Alt+F1" << make(false, false, true, false, XK_F1);
    QTest::newRow("F24") << "Shift+F24" << make(false, true, false, false, XK_F24);
    QTest::newRow("Space") << "Ctrl+Space" << make(true, false, false, false, XK_space);
    QTest::newRow("Enter") << "Ctrl+Enter" << make(true, false, false, false, XK_Return);
    QTest::newRow("PageDown") << "Ctrl+PageDown" << make(true, false, false, false, XK_Page_Down);
    QTest::newRow("arrow") << "Ctrl+Shift+Left" << make(true, true, false, false, XK_Left);
    QTest::newRow("Escape") << "Alt+Escape" << make(false, false, true, false, XK_Escape);
    QTest::newRow("Backspace") << "Ctrl+Backspace" << make(true, false, false, false, XK_BackSpace);
    QTest::newRow("punctuation") << "Ctrl+/" << make(true, false, false, false, XK_slash);
    // Shift does not translate the key: the result is the keysym of the character as written,
    // XK_exclam, not XK_1.
    QTest::newRow("shifted punctuation")
        << "CommandOrControl+Shift+!" << make(true, true, false, false, XK_exclam);
    // The first of the two final pluses separates and the second is the key, so splitting at each
    // plus would lose it.
    QTest::newRow("the plus key from the recorder")
        << "CommandOrControl+Shift++" << make(true, true, false, false, XK_plus);
    QTest::newRow("Plus by name") << "Ctrl+Plus" << make(true, false, false, false, XK_plus);
    QTest::newRow("key alone") << "F5" << make(false, false, false, false, XK_F5);
}

void TestAccelerator::parsesValidTexts() {
    QFETCH(QString, text);
    QFETCH(Accelerator, expected);
    QCOMPARE(Accelerator::parse(text), expected);
}

void TestAccelerator::refusesWithAClearMessage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "empty accelerator";
    QTest::newRow("blank") << "  "
                           << "empty accelerator";
    // What a keyboard layout gives for Alt+Q on some systems.
    QTest::newRow("non-ASCII key") << "CommandOrControl+Alt+œ"
                                   << "unknown key: œ";
    QTest::newRow("unknown name") << "Ctrl+Shift+Foo"
                                  << "unknown key: Foo";
    QTest::newRow("F0") << "Ctrl+F0"
                        << "unknown key: F0";
    QTest::newRow("F25") << "Ctrl+F25"
                         << "unknown key: F25";
    QTest::newRow("F-1") << "Ctrl+F-1"
                         << "unknown key: F-1";
    // The number itself is in range; the leading zero is what makes the name unknown.
    QTest::newRow("F01") << "Ctrl+F01"
                         << "unknown key: F01";
    // The last part is the key and what stands before it must be modifiers, so A is named, not B.
    QTest::newRow("two keys") << "Ctrl+A+B"
                              << "unknown modifier: A";
    // With one final plus there is a separator but no key after it, unlike "Shift++".
    QTest::newRow("modifiers only") << "Ctrl+Shift+"
                                    << "missing key: Ctrl+Shift+";
    // The empty part between the pluses counts as a modifier, so the message ends right after the
    // colon and space.
    QTest::newRow("empty modifier") << "Ctrl++Shift+Q"
                                    << "unknown modifier: ";
    QTest::newRow("spaced parts stay as typed") << "Ctrl + Q"
                                                << "unknown modifier: Ctrl ";
}

void TestAccelerator::refusesWithAClearMessage() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        Accelerator::parse(text);
        // Reached when parse() returned instead of throwing.
        QFAIL("parsed");
    } catch (const Error &error) {
        QCOMPARE(error.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestAccelerator)
#include "tst_accelerator.moc"

/*
 * Turns key presses into accelerator texts and those texts into wording for the user. A press goes
 * through keyValue, which names the key as a browser does, and keyToken, which shortens that name;
 * candidate puts the modifiers in front. Where candidate gives nothing for a key that has a name,
 * refusal explains why. The display methods work on the finished text alone and hold no state.
 */
#include "desktop/acceleratortext.h"

#include <QHash>
#include <QStringList>

namespace quilltide {

namespace {

// Replaces a plain substring, not a whole part between plus signs, and leaves later occurrences
// alone. Text without a match comes back unchanged.
QString replaceFirst(QString text, const QString &what, const QString &with) {
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.replace(at, what.size(), with);
    return text;
}

// Keys that produce no character, under the names a browser gives them.
const QHash<int, QString> &namedKeys() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static const QHash<int, QString> names = [] {
        QHash<int, QString> map{
            {Qt::Key_Return, QStringLiteral("Enter")},
            {Qt::Key_Enter, QStringLiteral("Enter")},
            {Qt::Key_Escape, QStringLiteral("Escape")},
            {Qt::Key_Tab, QStringLiteral("Tab")},
            // Shift+Tab arrives as its own key.
            {Qt::Key_Backtab, QStringLiteral("Tab")},
            {Qt::Key_Backspace, QStringLiteral("Backspace")},
            {Qt::Key_Delete, QStringLiteral("Delete")},
            {Qt::Key_Insert, QStringLiteral("Insert")},
            {Qt::Key_Home, QStringLiteral("Home")},
            {Qt::Key_End, QStringLiteral("End")},
            {Qt::Key_PageUp, QStringLiteral("PageUp")},
            {Qt::Key_PageDown, QStringLiteral("PageDown")},
            {Qt::Key_Up, QStringLiteral("ArrowUp")},
            {Qt::Key_Down, QStringLiteral("ArrowDown")},
            {Qt::Key_Left, QStringLiteral("ArrowLeft")},
            {Qt::Key_Right, QStringLiteral("ArrowRight")},
            {Qt::Key_CapsLock, QStringLiteral("CapsLock")},
            {Qt::Key_NumLock, QStringLiteral("NumLock")},
            {Qt::Key_ScrollLock, QStringLiteral("ScrollLock")},
            {Qt::Key_Print, QStringLiteral("PrintScreen")},
            {Qt::Key_Pause, QStringLiteral("Pause")},
            {Qt::Key_Menu, QStringLiteral("ContextMenu")},
        };
        // Relies on Qt numbering the function keys in sequence: n = 5 gives Key_F1 + 4, which is
        // Key_F5, stored as "F5".
        for (int n = 1; n <= 24; ++n)
            map.insert(Qt::Key_F1 + n - 1, QStringLiteral("F%1").arg(n));
        return map;
    }();
    return names;
}

// The same range as the loop in namedKeys. candidate lets these keys stand without a modifier,
// since they type no character.
bool isFunctionKey(int key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F24;
}

} // namespace

// "CommandOrControl+Shift+Q" becomes "Ctrl + Shift + Q". compactDisplay builds on this result, so
// a change to the wording here also changes the messages.
QString AcceleratorText::settingsDisplay(const QString &accelerator) {
    if (accelerator.isEmpty())
        return QStringLiteral("Not set");
    QString text =
        replaceFirst(accelerator, QStringLiteral("CommandOrControl"), QStringLiteral("Ctrl"));
    text = replaceFirst(text, QStringLiteral("Super"), QStringLiteral("Win"));
    QStringList parts = text.split(QLatin1Char('+'));
    for (QString &part : parts)
        part = part.trimmed();
    return parts.join(QStringLiteral(" + "));
}

// Unlike settingsDisplay this leaves "Super" as it is, so "Super+Q" becomes "Super + Q", and an
// empty accelerator stays empty.
QString AcceleratorText::badgeDisplay(const QString &accelerator, const QString &platform) {
    const QString text = replaceFirst(
        accelerator, QStringLiteral("CommandOrControl"),
        platform == QLatin1StringView("macos") ? QStringLiteral("Cmd") : QStringLiteral("Ctrl"));
    return text.split(QLatin1Char('+')).join(QStringLiteral(" + "));
}

// Keys listed here can only be held with another key. The lock keys are not among them: they have
// names in namedKeys and can end an accelerator.
bool AcceleratorText::isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

QString AcceleratorText::keyValue(int key) {
    if (isModifierKey(key))
        return {};
    // Space is answered here because the character range below starts after 0x20.
    if (key == Qt::Key_Space)
        return QStringLiteral(" ");
    if (const auto it = namedKeys().constFind(key); it != namedKeys().constEnd())
        return *it;
    // Character keys carry their character's code point (letters in upper case).
    const auto code = char32_t(key);
    // Qt numbers its keys without a character from Key_Escape upwards, so the upper bound keeps an
    // unnamed special key from being read as a code point.
    if (key > 0x20 && key < Qt::Key_Escape && QChar::isPrint(code))
        return QString::fromUcs4(&code, 1);
    return {};
}

QString AcceleratorText::keyToken(const QString &value) {
    if (value == QLatin1StringView(" "))
        return QStringLiteral("Space");
    // A character outside the basic plane takes two QChars, so a surrogate pair counts as one
    // character here. Longer values are names and keep their case.
    if (value.size() == 1 || (value.size() == 2 && value.front().isHighSurrogate()))
        return value.toUpper();
    if (value.startsWith(QLatin1StringView("Arrow")))
        return value.mid(5);
    if (value.startsWith(QLatin1StringView("Key")))
        return value.mid(3);
    return value;
}

// Control and Shift with Key_Q give "CommandOrControl+Shift+Q". Control and Shift with Key_Backtab
// give "CommandOrControl+Shift+Tab", because keyValue names that key "Tab".
QString AcceleratorText::candidate(Qt::KeyboardModifiers modifiers, int key) {
    if (isModifierKey(key))
        return {};
    const QString value = keyValue(key);
    if (value.isEmpty())
        return {};
    // Shift is left out of this test on purpose: Shift+Q alone gives nothing, while F5 and
    // Shift+F5 both pass as function keys.
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) &&
        !isFunctionKey(key))
        return {};
    QStringList tokens;
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        tokens << QStringLiteral("CommandOrControl");
    if (modifiers & Qt::ShiftModifier)
        tokens << QStringLiteral("Shift");
    if (modifiers & Qt::AltModifier)
        tokens << QStringLiteral("Alt");
    tokens << keyToken(value);
    return tokens.join(QLatin1Char('+'));
}

QString AcceleratorText::refusal(Qt::KeyboardModifiers modifiers, int key) {
    const QString value = keyValue(key);
    // Once the key has a value, candidate can only be empty for want of Control, Meta or Alt, so
    // the hint below needs just one piece of advice. A new reason for refusal in candidate would
    // need its own text here.
    if (value.isEmpty() || !candidate(modifiers, key).isEmpty())
        return {};
    const QString token = keyToken(value);
    const bool shift = modifiers & Qt::ShiftModifier;
    // The size test keeps names such as "Enter", which also begin with a letter, out of the letter
    // wording.
    const bool letter = value.size() == 1 && value.front().isLetter();
    const QString pressed = shift ? QStringLiteral("Shift+") + token : token;
    // Q with Shift is "the capital Q", Q alone is "the letter q", and Enter is "the Enter key"
    // with or without Shift.
    const QString taken = shift && letter ? QStringLiteral("the capital ") + token
                          : letter        ? QStringLiteral("the letter ") + token.toLower()
                                          : QStringLiteral("the %1 key").arg(token);
    return QStringLiteral("Add Ctrl, Alt or Super \u2014 %1 would take %2 from every application")
        .arg(pressed, taken);
}

QString AcceleratorText::compactDisplay(const QString &accelerator) {
    // Without this, settingsDisplay would answer "Not set" and the space removal would make it
    // "Notset".
    if (accelerator.isEmpty())
        return {};
    return settingsDisplay(accelerator).remove(QLatin1Char(' '));
}

} // namespace quilltide

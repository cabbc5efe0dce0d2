/*
 * Turns an accelerator text into modifier flags and one X keysym. Parsing splits the text at the
 * plus signs, takes the last piece as the key and treats the pieces before it as modifiers. The
 * key goes through single characters first, then the name table, then the F-keys. A keysym of 0
 * stands for no match inside this code and becomes an Error before anything is returned, so
 * callers get a non-zero keysym.
 */
#include "host/shortcut/accelerator.h"

#include "host/error.h"

#include <QHash>
#include <QStringList>

#include <X11/keysym.h>

namespace quilltide {

namespace {

// Named keys; letters, digits, F-keys and punctuation are worked out from the text.
const QHash<QString, std::uint32_t> &namedKeys() {
    // Built on first use and then shared. Entries must be in lower case, because the lookup lowers
    // the token first.
    static const QHash<QString, std::uint32_t> keys{
        {QStringLiteral("space"), XK_space},
        {QStringLiteral("enter"), XK_Return},
        {QStringLiteral("return"), XK_Return},
        {QStringLiteral("tab"), XK_Tab},
        {QStringLiteral("escape"), XK_Escape},
        {QStringLiteral("esc"), XK_Escape},
        {QStringLiteral("backspace"), XK_BackSpace},
        {QStringLiteral("delete"), XK_Delete},
        {QStringLiteral("insert"), XK_Insert},
        {QStringLiteral("home"), XK_Home},
        {QStringLiteral("end"), XK_End},
        {QStringLiteral("pageup"), XK_Page_Up},
        {QStringLiteral("pagedown"), XK_Page_Down},
        {QStringLiteral("up"), XK_Up},
        {QStringLiteral("down"), XK_Down},
        {QStringLiteral("left"), XK_Left},
        {QStringLiteral("right"), XK_Right},
        {QStringLiteral("plus"), XK_plus},
    };
    return keys;
}

std::uint32_t keysymFor(const QString &token) {
    if (token.size() == 1) {
        const char16_t c = token.front().unicode();
        // Both letter cases give the lower-case keysym: "q" and "Q" are both XK_a + 16. Shift
        // comes only from its own modifier name.
        if (c >= u'a' && c <= u'z')
            return XK_a + (c - u'a');
        if (c >= u'A' && c <= u'Z')
            return XK_a + (c - u'A');
        if (c >= u'0' && c <= u'9')
            return XK_0 + (c - u'0');
        // Printable ASCII punctuation: Latin-1 keysyms equal their character codes.
        if (c > u' ' && c < 0x7f)
            return c;
        return 0;
    }
    const QString lower = token.toLower();
    if (const auto it = namedKeys().constFind(lower); it != namedKeys().constEnd())
        return *it;
    // A lone "f" was already taken as a letter above. "f12" leaves "12" and gives XK_F1 + 11.
    if (lower.size() >= 2 && lower.size() <= 3 && lower.front() == u'f') {
        bool ok = false;
        const int number = lower.mid(1).toInt(&ok);
        // toInt accepts a sign or a leading zero, which no key name has.
        if (ok && number >= 1 && number <= 24 && lower.at(1) != u'0' && lower.at(1).isDigit())
            return XK_F1 + static_cast<std::uint32_t>(number - 1);
    }
    return 0;
}

} // namespace

Accelerator Accelerator::parse(const QString &text) {
    if (text.trimmed().isEmpty())
        throw Error(QStringLiteral("empty accelerator"));
    QStringList parts = text.split(QLatin1Char('+'));
    // A trailing "++" is the "+" key itself ("Shift++" from the recorder).
    if (text.endsWith(QStringLiteral("++"))) {
        // "Shift++" splits into "Shift", "" and "". Dropping one empty piece and overwriting the
        // other leaves "Shift" and "+".
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    const QString keyToken = parts.takeLast();
    // "Ctrl+" ends in an empty piece and stops here, as does a lone "+".
    if (keyToken.isEmpty())
        throw Error(QStringLiteral("missing key: %1").arg(text));
    Accelerator accelerator;
    // Pieces are compared untrimmed, so "Ctrl + Q" fails on "Ctrl ". Repeating a modifier only
    // sets its flag again.
    for (const QString &part : std::as_const(parts)) {
        const QString name = part.toLower();
        if (name == u"commandorcontrol" || name == u"cmdorctrl" || name == u"control" ||
            name == u"ctrl")
            accelerator.control = true;
        else if (name == u"shift")
            accelerator.shift = true;
        else if (name == u"alt" || name == u"option")
            accelerator.alt = true;
        else if (name == u"super" || name == u"meta")
            accelerator.super = true;
        else
            throw Error(QStringLiteral("unknown modifier: %1").arg(part));
    }
    accelerator.keysym = keysymFor(keyToken);
    if (accelerator.keysym == 0)
        throw Error(QStringLiteral("unknown key: %1").arg(keyToken));
    return accelerator;
}

} // namespace quilltide

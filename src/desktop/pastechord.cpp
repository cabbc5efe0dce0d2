#include "desktop/pastechord.h"

#include <xkbcommon/xkbcommon.h>

namespace quilltide {

namespace {

QString shown(const QString &modifier) {
    if (modifier == QLatin1StringView("ctrl"))
        return QStringLiteral("Ctrl");
    if (modifier == QLatin1StringView("shift"))
        return QStringLiteral("Shift");
    if (modifier == QLatin1StringView("alt"))
        return QStringLiteral("Alt");
    return QStringLiteral("Super");
}

// wtype's names for the modifiers ("logo" is what it calls Super).
QString wtypeName(const QString &modifier) {
    return modifier == QLatin1StringView("super") ? QStringLiteral("logo") : modifier;
}

// The left-hand keys, which every keymap has.
quint32 modifierKeysym(const QString &modifier) {
    if (modifier == QLatin1StringView("ctrl"))
        return XKB_KEY_Control_L;
    if (modifier == QLatin1StringView("shift"))
        return XKB_KEY_Shift_L;
    if (modifier == QLatin1StringView("alt"))
        return XKB_KEY_Alt_L;
    return XKB_KEY_Super_L;
}

} // namespace

PasteChord PasteChord::parse(const QString &text) {
    static const QStringList known{QStringLiteral("ctrl"), QStringLiteral("shift"),
                                   QStringLiteral("alt"), QStringLiteral("super")};
    QStringList parts = text.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    PasteChord chord;
    if (parts.isEmpty())
        return {{QStringLiteral("ctrl")}, QStringLiteral("v")};
    chord.key = parts.takeLast().trimmed();
    for (const QString &part : parts) {
        const QString modifier = part.trimmed();
        if (!known.contains(modifier))
            return {{QStringLiteral("ctrl")}, QStringLiteral("v")};
        chord.modifiers << modifier;
    }
    // "Ctrl+" names no key: the modifier would be pressed alone.
    if (chord.key.isEmpty() || known.contains(chord.key))
        return {{QStringLiteral("ctrl")}, QStringLiteral("v")};
    return chord;
}

QString PasteChord::text() const {
    QStringList parts;
    for (const QString &modifier : modifiers)
        parts << shown(modifier);
    parts << (key.size() == 1 ? key.toUpper() : key);
    return parts.join(QLatin1Char('+'));
}

QString PasteChord::xdotoolKeys() const {
    return (QStringList(modifiers) << key).join(QLatin1Char('+'));
}

QStringList PasteChord::wtypeArguments() const {
    QStringList arguments;
    for (const QString &modifier : modifiers)
        arguments << QStringLiteral("-M") << wtypeName(modifier);
    // A new virtual keyboard brings its own keymap; a client still switching to it when the
    // key arrives can miss the key.
    arguments << QStringLiteral("-s") << QStringLiteral("50");
    arguments << QStringLiteral("-k") << key;
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        arguments << QStringLiteral("-m") << wtypeName(*it);
    return arguments;
}

QList<quint32> PasteChord::keysyms() const {
    // Keys are kept lower case, as the chord is typed with the modifiers alone.
    const xkb_keysym_t symbol =
        xkb_keysym_from_name(key.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (symbol == XKB_KEY_NoSymbol)
        return {};
    QList<quint32> keys;
    for (const QString &modifier : modifiers)
        keys << modifierKeysym(modifier);
    keys << symbol;
    return keys;
}

} // namespace quilltide

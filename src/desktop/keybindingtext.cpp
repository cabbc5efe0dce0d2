/*
 * Rewrites one accelerator string into the key syntax of sway, Hyprland and GNOME, and builds
 * config lines from it. split() sorts the tokens into modifier flags and a key, keysymName()
 * spells the key, and the per-desktop functions put both together in a fixed order. The order and
 * case in which the user's modifiers were written therefore do not affect the result.
 */
#include "desktop/keybindingtext.h"

#include "host/appidentity.h"

#include <QRegularExpression>
#include <QStringList>

namespace quilltide {

namespace {

struct Parts {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    QString key;
};

// The last token is taken as the key whatever it says; those before it are read as modifiers.
// "CommandOrControl+Shift+Q" gives control, shift and the key "Q". An empty string gives no flags
// and an empty key.
Parts split(const QString &accelerator) {
    Parts parts;
    const QStringList tokens = accelerator.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString token = tokens.at(i).trimmed();
        const QString lower = token.toLower();
        if (i + 1 == tokens.size()) {
            parts.key = token;
        } else if (lower == QLatin1StringView("commandorcontrol") ||
                   lower == QLatin1StringView("cmdorctrl") ||
                   lower == QLatin1StringView("control") || lower == QLatin1StringView("ctrl")) {
            parts.control = true;
        } else if (lower == QLatin1StringView("shift")) {
            parts.shift = true;
        } else if (lower == QLatin1StringView("alt") || lower == QLatin1StringView("option")) {
            parts.alt = true;
        } else {
            parts.super = true; // Super, Meta, Command, Cmd
        }
    }
    return parts;
}

// The X keysym name the desktops use: letters in lower case, a few names spelt the X way.
QString keysymName(const QString &key) {
    // Single characters are lowered because Shift is written as a modifier of its own: "Q" becomes
    // "q".
    if (key.size() == 1)
        return key.toLower();
    const QString lower = key.toLower();
    if (lower == QLatin1StringView("space"))
        return QStringLiteral("space");
    if (lower == QLatin1StringView("enter") || lower == QLatin1StringView("return"))
        return QStringLiteral("Return");
    if (lower == QLatin1StringView("esc") || lower == QLatin1StringView("escape"))
        return QStringLiteral("Escape");
    if (lower == QLatin1StringView("backspace"))
        return QStringLiteral("BackSpace");
    if (lower == QLatin1StringView("pageup"))
        return QStringLiteral("Prior");
    if (lower == QLatin1StringView("pagedown"))
        return QStringLiteral("Next");
    // Other names pass through as written, so their spelling has to be a keysym name already.
    return key; // F5, Tab, Home, End, Up, …
}

} // namespace

QString KeyBindingText::applicationId() {
    return identity::bundleIdentifier();
}

QString KeyBindingText::swayKeys(const QString &accelerator) {
    const Parts parts = split(accelerator);
    QStringList keys;
    // Mod4 and Mod1 are the X names for Super and Alt: "Super+Alt+PageUp" becomes
    // "Mod4+Mod1+Prior".
    if (parts.super)
        keys << QStringLiteral("Mod4");
    if (parts.control)
        keys << QStringLiteral("Ctrl");
    if (parts.alt)
        keys << QStringLiteral("Mod1");
    if (parts.shift)
        keys << QStringLiteral("Shift");
    keys << keysymName(parts.key);
    return keys.join(QLatin1Char('+'));
}

QString KeyBindingText::hyprlandKeys(const QString &accelerator) {
    const Parts parts = split(accelerator);
    QStringList modifiers;
    if (parts.super)
        modifiers << QStringLiteral("SUPER");
    if (parts.control)
        modifiers << QStringLiteral("CTRL");
    if (parts.alt)
        modifiers << QStringLiteral("ALT");
    if (parts.shift)
        modifiers << QStringLiteral("SHIFT");
    const QString key = parts.key.size() == 1 ? parts.key.toUpper() : keysymName(parts.key);
    // The comma stays even without modifiers, as Hyprland expects the field to be there: "F5"
    // gives ", F5".
    return modifiers.join(QLatin1Char(' ')) + QStringLiteral(", ") + key;
}

QString KeyBindingText::gnomeKeys(const QString &accelerator) {
    const Parts parts = split(accelerator);
    QString keys;
    if (parts.super)
        keys += QStringLiteral("<Super>");
    if (parts.control)
        keys += QStringLiteral("<Control>");
    if (parts.alt)
        keys += QStringLiteral("<Alt>");
    if (parts.shift)
        keys += QStringLiteral("<Shift>");
    // The bracketed names need no separator: "Super+Space" gives "<Super>space".
    return keys + keysymName(parts.key);
}

QString KeyBindingText::captureCommand(const QString &executable, const QString &onPath) {
    // An empty onPath means the name was not found. A different path would start another copy of
    // the program, so the full path is used then.
    if (!onPath.isEmpty() && onPath == executable)
        return QStringLiteral("quilltide capture");
    QString path = executable;
    // Characters outside this set may mean something to a shell. "/opt/My App/quilltide" has a
    // space and becomes '/opt/My App/quilltide'.
    if (path.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./+-]")))) {
        // Closes the quotes, adds an escaped quote and opens them again. It has to run before the
        // outer quotes are added, or those would be escaped too.
        path.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        path = QLatin1Char('\'') + path + QLatin1Char('\'');
    }
    // Added outside the quotes, so the shell sees it as a separate argument.
    return path + QStringLiteral(" capture");
}

QString KeyBindingText::swayLine(const QString &accelerator, const QString &command) {
    // The values go in with a single arg() call, so a "%1" inside the command's path is left
    // alone.
    return QStringLiteral("bindsym %1 exec %2; [app_id=\"%3\"] focus")
        .arg(swayKeys(accelerator), command, applicationId());
}

QString KeyBindingText::hyprlandLines(const QString &accelerator, const QString &command) {
    const QString keys = hyprlandKeys(accelerator);
    // %1 is filled in twice, which keeps both binds on the same keys. The anchors make the rule
    // match the whole id, not a longer one containing it.
    return QStringLiteral("bind = %1, exec, %2\nbind = %1, focuswindow, ^(%3)$")
        .arg(keys, command, applicationId());
}

} // namespace quilltide

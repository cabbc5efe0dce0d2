#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quilltide {

// The keys that paste in an application, such as Ctrl+V or Ctrl+Shift+V, in the forms the
// message, xdotool and wtype each want.
struct PasteChord {
    QStringList modifiers; // "ctrl", "shift", "alt", "super", in the order they are pressed
    QString key;           // a key name, "v"

    // "Ctrl+Shift+V" (case and order of modifiers as written); an unknown modifier or an
    // empty key gives Ctrl+V, the chord nearly every application knows.
    static PasteChord parse(const QString &text);
    static PasteChord standard() { return parse(QStringLiteral("Ctrl+V")); }

    // "Ctrl+Shift+V", as a person reads it.
    QString text() const;
    // "ctrl+shift+v", for `xdotool key`.
    QString xdotoolKeys() const;
    // -M ctrl -M shift -k v -m shift -m ctrl: held, pressed, let go in reverse order.
    QStringList wtypeArguments() const;
    // The key symbols in the order they are pressed (Control_L, Shift_L, v); empty when the
    // key has no symbol of that name.
    QList<quint32> keysyms() const;

    bool operator==(const PasteChord &) const = default;
};

} // namespace quilltide

/*
 * Turns a compile-time table of terminals into the list the paste code uses, and answers which
 * keys paste in a given window. The list is built once, on first use, and lookups return pointers
 * into it that stay valid.
 */
#include "desktop/terminaltable.h"

namespace quilltide {

namespace {

// The chord goes through PasteChord::parse, which answers Ctrl+V for an unknown modifier, so a
// misspelled row raises no error and simply pastes with the wrong keys.
struct Row {
    const char *name;
    const char *appIds; // separated by spaces
    const char *chord;
    bool x11;
};

// Terminals keep Ctrl+V for the shell (a literal next character), so they paste with Shift.
constexpr Row kRows[] = {
    {"gnome-terminal", "org.gnome.Terminal gnome-terminal gnome-terminal-server", "Ctrl+Shift+V",
     true},
    {"konsole", "org.kde.konsole konsole", "Ctrl+Shift+V", true},
    {"xfce4-terminal", "xfce4-terminal", "Ctrl+Shift+V", true},
    {"terminator", "terminator", "Ctrl+Shift+V", true},
    {"alacritty", "Alacritty alacritty", "Ctrl+Shift+V", true},
    {"kitty", "kitty", "Ctrl+Shift+V", true},
    {"foot", "foot footclient", "Ctrl+Shift+V", false},
    {"wezterm", "org.wezfurlong.wezterm wezterm", "Ctrl+Shift+V", true},
    {"ptyxis", "org.gnome.Ptyxis ptyxis", "Ctrl+Shift+V", true},
};

QList<Terminal> build() {
    QList<Terminal> terminals;
    for (const Row &row : kRows) {
        terminals.append({QString::fromLatin1(row.name),
                          QString::fromLatin1(row.appIds).split(QLatin1Char(' ')),
                          PasteChord::parse(QString::fromLatin1(row.chord)), row.x11});
    }
    return terminals;
}

} // namespace

const QList<Terminal> &TerminalTable::terminals() {
    static const QList<Terminal> table = build();
    return table;
}

const Terminal *TerminalTable::forAppId(const QString &appId) {
    if (appId.isEmpty())
        return nullptr;
    for (const Terminal &terminal : terminals()) {
        // Whole ids are compared, not parts: "KITTY" finds kitty, "kitty-dev" finds nothing.
        if (terminal.appIds.contains(appId, Qt::CaseInsensitive))
            return &terminal;
    }
    return nullptr;
}

PasteChord TerminalTable::chordFor(const QString &appId) {
    if (const Terminal *terminal = forAppId(appId))
        return terminal->chord;
    return PasteChord::standard();
}

// Every row above has this same chord; a row with a different one would make messages built from
// this value inexact for that terminal.
PasteChord TerminalTable::terminalChord() {
    return PasteChord::parse(QStringLiteral("Ctrl+Shift+V"));
}

} // namespace quilltide

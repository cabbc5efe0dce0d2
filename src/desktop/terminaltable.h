#pragma once

#include "desktop/pastechord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quilltide {

// A terminal emulator we can paste into: how its windows are found and which keys paste.
struct Terminal {
    QString name;       // the program's name, also searched among X11 window titles
    QStringList appIds; // Wayland app ids (or X11 classes) of its windows
    PasteChord chord;
    bool x11 = true; // has windows on X11 (foot is Wayland only)
};

// The terminals, in the order the terminal target tries them on X11. Which keys paste in each
// is part of the table, so a new terminal is one more row.
class TerminalTable final {
public:
    static const QList<Terminal> &terminals();
    // The terminal whose windows carry this app id (compared without case); nullptr if none.
    static const Terminal *forAppId(const QString &appId);
    // The keys that paste in a window with this app id: the terminal's, else Ctrl+V.
    static PasteChord chordFor(const QString &appId);
    // The chord that terminals share, for messages that name no particular one.
    static PasteChord terminalChord();
};

} // namespace quilltide

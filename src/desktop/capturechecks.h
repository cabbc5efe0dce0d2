#pragma once

#include "host/desktopsession.h"
#include "host/globalshortcutservice.h"

#include <QList>
#include <QString>

namespace quilltide {

// One line of "How capture works on this desktop".
struct CaptureCheck {
    enum class State { Works, Missing, NotChecked };
    QString name; // "Session", "Hotkey route", …
    State state = State::Works;
    QString route; // what is used, e.g. "primary selection via wl-clipboard"
    QString fix;   // what to do about it; empty when nothing is needed

    bool operator==(const CaptureCheck &) const = default;
};

// The desktop's remote keyboard for pasting (GNOME and KDE on Wayland): whether the user
// switched it on, and whether the desktop offers it.
struct PortalPaste {
    bool switchedOn = false;
    bool offered = false;
};

// Each link of the capture loop on this desktop (session, hotkey, selection, coming forward,
// pasting back) with whether it works here and how to mend it.
class CaptureChecks final {
public:
    static QList<CaptureCheck> describe(const QString &platform, const DesktopSession &session,
                                        ShortcutRoute hotkeyRoute, PortalPaste portal = {});
};

} // namespace quilltide

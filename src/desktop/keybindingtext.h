#pragma once

#include <QString>

namespace quilltide {

// An accelerator ("CommandOrControl+Shift+Q") as each desktop's own key binding writes it,
// and the lines that bind the capture command to it there.
class KeyBindingText final {
public:
    // The window's Wayland application id, which compositors' focus rules match.
    static QString applicationId();

    // "Ctrl+Shift+q"
    static QString swayKeys(const QString &accelerator);
    // "CTRL SHIFT, Q"
    static QString hyprlandKeys(const QString &accelerator);
    // "<Control><Shift>q", as GNOME's keybinding settings hold it.
    static QString gnomeKeys(const QString &accelerator);

    // sway's `exec` hands the command no activation token, so the line focuses the window
    // itself with a criteria command after starting the capture.
    static QString swayLine(const QString &accelerator, const QString &command);
    // The command a key binding runs: the bare name when `executable` is what the PATH finds
    // for it (`onPath`), else the full path, quoted for a shell where needed.
    static QString captureCommand(const QString &executable, const QString &onPath);

    // Two binds on the same keys: the capture, and focusing the window.
    static QString hyprlandLines(const QString &accelerator, const QString &command);
};

} // namespace quilltide

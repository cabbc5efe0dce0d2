#pragma once

#include <QString>

namespace quilltide {

// The scripts that activate an application and press its paste keystroke. Their layout,
// indentation included, is what the target systems have always been sent.
class PasteScripts final {
public:
    // AppleScript for "osascript -e": activate, wait 0.1 s, Command+V through System Events.
    static QString macOS(const QString &applicationName);
    // PowerShell for "powershell -Command": activate the window by title, wait, send Ctrl+V.
    static QString windows(const QString &windowTitle);
};

} // namespace quilltide

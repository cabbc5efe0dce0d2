/*
 * Builds, by plain concatenation, the two script texts that bring an application to the front and
 * press its paste keystroke. Neither method runs anything or touches the clipboard, so the text
 * has to be on the clipboard before a script is run.
 */
#include "desktop/pastescripts.h"

namespace quilltide {

// The names come from the fixed target table, never from user input, so they are inserted
// as they are.

QString PasteScripts::macOS(const QString &applicationName) {
    return QStringLiteral("\n        tell application \"") + applicationName +
           QStringLiteral("\"\n"
                          "          activate\n"
                          "        end tell\n"
                          "        delay 0.1\n"
                          "        tell application \"System Events\"\n"
                          "          keystroke \"v\" using command down\n"
                          "        end tell\n"
                          "      ");
}

QString PasteScripts::windows(const QString &windowTitle) {
    // `^v` is SendKeys notation for Ctrl+V. It goes to whichever window has the focus, hence the
    // 100 ms for the activation to take effect.
    return QStringLiteral("\n"
                          "        Add-Type -AssemblyName System.Windows.Forms\n"
                          "        $wshell = New-Object -ComObject wscript.shell\n"
                          "        $wshell.AppActivate('") +
           windowTitle +
           QStringLiteral("')\n"
                          "        Start-Sleep -Milliseconds 100\n"
                          "        [System.Windows.Forms.SendKeys]::SendWait('^v')\n"
                          "      ");
}

} // namespace quilltide

#pragma once

#include <QString>
#include <QStringList>

namespace quilltide {

// What a start-at-login entry starts, and the texts of the two entry formats: the XDG
// autostart desktop entry (Linux) and the launch-agent property list (macOS).
struct AutostartEntry {
    QString name;           // the product name: entry and file name
    QString executablePath; // absolute
    QStringList arguments;
    QString iconName;

    // "[Desktop Entry]" with Type=Application, Name, Exec (every argument quoted and escaped
    // as desktop entries require; a path holding "%" is started through /usr/bin/env, which
    // desktop readers find before they expand "%%"), Icon and
    // X-GNOME-Autostart-enabled=true. Throws Error when
    // the path is not absolute or an argument holds a control character, which an Exec line
    // cannot carry.
    QString desktopEntry() const;
    // A property list with Label (the name), ProgramArguments (the executable and the
    // arguments) and RunAtLoad true. Throws Error when the path is not absolute.
    QByteArray launchAgentPlist() const;

    // One Exec argument: in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a
    // backslash and `%` doubled.
    static QString quoteExecArgument(const QString &argument);
};

} // namespace quilltide

#include "host/permissions/shellscope.h"

#include <QRegularExpression>

#include <utility>

namespace quilltide {

namespace {

// Bare names only: a path such as "/tmp/xdotool" would name a different program.
bool isFreeProgram(const QString &program) {
    return program == QLatin1StringView("osascript") || program == QLatin1StringView("xdotool") ||
           program == QLatin1StringView("powershell");
}

// GNOME's custom shortcut for the capture command: the list of custom shortcuts, and our own
// entry's keys, nothing else of the user's settings.
bool isOwnGnomeKeybinding(const QStringList &arguments) {
    const QString verb = arguments.value(0);
    if (verb != QLatin1StringView("get") && verb != QLatin1StringView("set") &&
        verb != QLatin1StringView("reset"))
        return false;
    const qsizetype expected = verb == QLatin1StringView("set") ? 4 : 3;
    if (arguments.size() != expected)
        return false;
    if (arguments.at(1) == QLatin1StringView("org.gnome.settings-daemon.plugins.media-keys"))
        return arguments.at(2) == QLatin1StringView("custom-keybindings");
    const QString entry = QStringLiteral(
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quilltide-capture/");
    const QString key = arguments.at(2);
    return arguments.at(1) == entry &&
           (key == QLatin1StringView("name") || key == QLatin1StringView("command") ||
            key == QLatin1StringView("binding"));
}

// A key chord for wtype: modifiers held (-M) and let go (-m), keys pressed by name (-k). Plain
// words only, so nothing can be typed as text or read from a file.
bool isKeyChord(const QStringList &arguments) {
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    if (arguments.isEmpty() || arguments.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString &flag = arguments.at(i);
        if (flag != QLatin1StringView("-M") && flag != QLatin1StringView("-m") &&
            flag != QLatin1StringView("-k") && flag != QLatin1StringView("-s"))
            return false;
        // A pause, in milliseconds, no longer than a second.
        if (flag == QLatin1StringView("-s") &&
            (arguments.at(i + 1).size() > 3 || arguments.at(i + 1).toInt() <= 0))
            return false;
        if (!word.match(arguments.at(i + 1)).hasMatch())
            return false;
    }
    return true;
}

// sway's IPC: reading the window tree, and focusing one container by its number.
bool isSwayRequest(const QStringList &arguments) {
    if (arguments == QStringList{QStringLiteral("-t"), QStringLiteral("get_tree")})
        return true;
    static const QRegularExpression focus(QStringLiteral("^\\[con_id=[0-9]{1,10}\\] focus$"));
    return arguments.size() == 1 && focus.match(arguments.at(0)).hasMatch();
}

} // namespace

ShellScope::ShellScope(QString vaultFilePath)
    : m_vaultFilePath(std::move(vaultFilePath)) {}

std::optional<QString> ShellScope::refusal(const QString &program,
                                           const QStringList &arguments) const {
    if (isFreeProgram(program)) {
        return std::nullopt;
    }
    // The hotkey capture on Wayland reads the primary selection, and nothing else.
    if (program == QLatin1StringView("wl-paste") &&
        arguments == QStringList{QStringLiteral("--primary"), QStringLiteral("--no-newline")}) {
        return std::nullopt;
    }
    // Sending back on Wayland: the clipboard written from standard input and read back, the
    // origin window focused through sway, the paste chord typed on a virtual keyboard.
    if (program == QLatin1StringView("wl-paste") &&
        arguments == QStringList{QStringLiteral("--no-newline")})
        return std::nullopt;
    if (program == QLatin1StringView("wl-copy") && arguments.isEmpty())
        return std::nullopt;
    if (program == QLatin1StringView("wtype") && isKeyChord(arguments))
        return std::nullopt;
    if (program == QLatin1StringView("swaymsg") && isSwayRequest(arguments))
        return std::nullopt;
    if (program == QLatin1StringView("gsettings") && isOwnGnomeKeybinding(arguments))
        return std::nullopt;
    // "rm" exists only to delete the vault file, so the whole argument list is fixed.
    if (program == QLatin1StringView("rm") && !m_vaultFilePath.isEmpty() &&
        arguments == QStringList{QStringLiteral("-f"), m_vaultFilePath}) {
        return std::nullopt;
    }
    return QStringLiteral("Command not allowed by the shell scope: %1").arg(program);
}

} // namespace quilltide

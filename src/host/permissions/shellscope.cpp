#include "host/permissions/shellscope.h"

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

#include "host/permissions/shellscope.h"

#include <utility>

namespace quilltide {

namespace {

// Bare names only: a path such as "/tmp/xdotool" would name a different program.
bool isFreeProgram(const QString &program) {
    return program == QLatin1StringView("osascript") || program == QLatin1StringView("xdotool") ||
           program == QLatin1StringView("powershell");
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
    // "rm" exists only to delete the vault file, so the whole argument list is fixed.
    if (program == QLatin1StringView("rm") && !m_vaultFilePath.isEmpty() &&
        arguments == QStringList{QStringLiteral("-f"), m_vaultFilePath}) {
        return std::nullopt;
    }
    return QStringLiteral("Command not allowed by the shell scope: %1").arg(program);
}

} // namespace quilltide

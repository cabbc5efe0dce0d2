#pragma once

#include <QString>
#include <QStringList>

namespace quilltide {

// The process's command line, read before any window system is touched so that --version
// and --help work without a display.
class CommandLine final {
public:
    enum class Action { RunWindow, RunCommand, PrintVersion, PrintHelp, UsageError };

    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char **argv);

    Action action() const { return m_action; }
    // For UsageError: what was wrong.
    const QString &problem() const { return m_problem; }
    // For RunCommand: the command's name and its arguments.
    const QStringList &commandArguments() const { return m_commandArguments; }

    static QString versionText();
    static QString helpText();

private:
    Action m_action = Action::RunWindow;
    QString m_problem;
    QStringList m_commandArguments;
};

} // namespace quilltide

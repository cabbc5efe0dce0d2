#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quilltide {

// One documented item of the command line: a command, an option or an environment variable.
struct CommandLineItem {
    QString term;
    QString description;
};

// A titled group of items, in the order --help and the manual page show them.
struct CommandLineSection {
    QString title;
    QList<CommandLineItem> items;
};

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

    // The one description of the command line; --help and the manual page are made from it.
    static QStringList synopsis();
    static QString summary();
    static QList<CommandLineSection> sections();

    static QString versionText();
    static QString helpText();

private:
    Action m_action = Action::RunWindow;
    QString m_problem;
    QStringList m_commandArguments;
};

} // namespace quilltide

#pragma once

#include <QString>
#include <QStringList>

namespace quilltide {

// The process's command line, read before any window system is touched so that --version
// and --help work without a display.
class CommandLine final {
public:
    enum class Action { RunWindow, PrintVersion, PrintHelp, UsageError };

    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char **argv);

    Action action() const { return m_action; }
    // For UsageError: what was wrong.
    const QString &problem() const { return m_problem; }

    static QString versionText();
    static QString helpText();

private:
    Action m_action = Action::RunWindow;
    QString m_problem;
};

} // namespace quilltide

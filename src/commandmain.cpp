#include "cli/commandlineprocess.h"
#include "cli/commandlinetool.h"
#include "host/commandline.h"

#include <QStringLiteral>

using namespace quilltide;

// Entered by the launcher when the first argument names a command: this module links only what
// the commands use, so a short command does not pay for loading the window's libraries.
extern "C" int quilltide_main(int argc, char **argv) {
    const CommandLine commandLine = CommandLine::parse(argc, argv);
    switch (commandLine.action()) {
    case CommandLine::Action::PrintVersion:
        CommandLineProcess::write(stdout, CommandLine::versionText());
        return 0;
    case CommandLine::Action::PrintHelp:
        CommandLineProcess::write(stdout, CommandLine::helpText());
        return 0;
    case CommandLine::Action::UsageError:
        CommandLineProcess::write(stderr, QStringLiteral("quilltide: ") + commandLine.problem() +
                                              QLatin1Char('\n') + CommandLine::helpText());
        return 2;
    case CommandLine::Action::RunCommand:
    case CommandLine::Action::RunWindow:
        break;
    }
    if (commandLine.action() != CommandLine::Action::RunCommand ||
        !CommandLineTool::isCommand(commandLine.commandArguments().first())) {
        CommandLineProcess::write(stderr, QStringLiteral("quilltide: not a command\n"));
        return 2;
    }
    return CommandLineProcess::run(argc, argv, commandLine.commandArguments());
}

#include "host/appidentity.h"
#include "host/commandline.h"
#include "host/hostapplication.h"
#include "host/logging.h"
#include "ui/mainwindowcontent.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    using namespace quilltide;

    const CommandLine commandLine = CommandLine::parse(argc, argv);
    switch (commandLine.action()) {
    case CommandLine::Action::PrintVersion:
        std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::PrintHelp:
        std::fputs(CommandLine::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "quilltide: %s\n%s", commandLine.problem().toLocal8Bit().constData(),
                     CommandLine::helpText().toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::RunWindow:
        break;
    }

    Logging::install();
    QApplication::setApplicationName(identity::productName());
    QApplication::setApplicationVersion(identity::version());
    QApplication::setDesktopFileName(identity::bundleIdentifier());
    QApplication app(argc, argv);

    HostApplication host;
    return host.run([](HostServices &services, HostCommands &commands, const DataPaths &paths) {
        return new MainWindowContent(services, commands, paths);
    });
}

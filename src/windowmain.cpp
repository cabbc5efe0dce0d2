#include "cli/commandlineprocess.h"
#include "cli/commandlinetool.h"
#include "host/appidentity.h"
#include "host/autostart/xdgautostartservice.h"
#include "host/commandline.h"
#include "host/hostapplication.h"
#include "host/instance/restarthandover.h"
#include "host/instance/singleinstance.h"
#include "host/logging.h"
#include "host/shortcut/shortcutbackend.h"
#include "host/system/allocatortuning.h"
#include "host/update/releaseupdater.h"
#include "ui/mainwindowcontent.h"
#include "windowupdaterconfig.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

namespace {

using namespace quilltide;

// The command line's services, and those only the window has.
ServiceFactories serviceFactories() {
    ServiceFactories factories = CommandLineProcess::serviceFactories();
    // X11 grabs the keys itself; on Wayland the desktop portal holds them, and where neither
    // can, the desktop's own key binding runs `quilltide capture` instead.
    factories.globalShortcut = [] {
        return createGlobalShortcutService();
    };
    // Starts this very executable at login, wherever it was installed or unpacked.
    factories.autostart = [](const AutostartConfig &config) {
        AutostartEntry entry{config.entryName, QCoreApplication::applicationFilePath(),
                             config.arguments, identity::bundleIdentifier()};
        return std::make_unique<XdgAutostartService>(std::move(entry));
    };
    factories.updater = [](HostServices &services) {
        BundleInstaller::Options install;
        install.executablePath = QCoreApplication::applicationFilePath();
        BundleInstaller installer(std::move(install));
        // What a crashed update left beside the bundle goes, off the start's path.
        QThreadPool::globalInstance()->start([installer] { installer.removeLeftovers(); });
        return std::make_unique<ReleaseUpdater>(services.http(), windowUpdaterConfig(),
                                                std::move(installer));
    };
    return factories;
}

void write(std::FILE *stream, const QString &text) {
    CommandLineProcess::write(stream, text);
}

} // namespace

// The window, unless another start already shows one for the same data folder: that one is
// then brought forward (or captures the selection) and this process ends.
int runWindow(int argc, char **argv, SingleInstance::Request request) {
    AllocatorTuning::forLongRun();
    Logging::install();
    QApplication::setApplicationName(identity::productName());
    QApplication::setApplicationVersion(identity::version());
    QApplication::setDesktopFileName(identity::bundleIdentifier());
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app/com.quilltide.des.svg")));

    std::unique_ptr<SingleInstance> instance;
    if (const std::optional<QString> dataDir = DataPaths::resolveDataDir()) {
        instance = std::make_unique<SingleInstance>(*dataDir);
        // After "Restart Now" the old window is still closing: it ends first.
        if (!RestartHandOver::awaitPredecessor())
            qCWarning(lcHost) << "The previous instance did not end in time";
        // The key binding or launcher that started us may let the running window come forward.
        switch (instance->claim(request, SingleInstance::launcherToken())) {
        case SingleInstance::Claim::Delivered:
            return 0;
        case SingleInstance::Claim::Unreachable:
            write(stderr, QStringLiteral("quilltide: another instance is running on this data "
                                         "folder but does not answer\n"));
            return 1;
        case SingleInstance::Claim::Refused:
            write(stderr, QStringLiteral("quilltide: cannot make sure only one window runs: %1\n")
                              .arg(instance->problem()));
            return 1;
        case SingleInstance::Claim::Primary:
            // Given up as soon as this process starts to quit, so a successor can claim it.
            QObject::connect(&app, &QCoreApplication::aboutToQuit, instance.get(),
                             [&instance] { instance->release(); });
            break;
        }
    }

    HostApplication host(serviceFactories());
    return host.run(
        [&](HostServices &services, HostCommands &commands, const DataPaths &paths,
            QWidget *parent) {
            auto *content = new MainWindowContent(services, commands, paths, parent);
            if (instance) {
                QObject::connect(instance.get(), &SingleInstance::requested, content,
                                 [content, &services](SingleInstance::Request request,
                                                      const QString &activationToken) {
                                     if (!activationToken.isEmpty())
                                         services.window().offerActivationToken(activationToken);
                                     if (request == SingleInstance::Request::Capture) {
                                         qCInfo(lcHost) << "Another start asked for a capture";
                                         content->runCapture();
                                     } else {
                                         qCInfo(lcHost) << "Another start asked for the window";
                                         content->bringToFront();
                                     }
                                 });
            }
            // Started by `quilltide capture` with no window running: the window stays hidden
            // until the selection is read, or the copy keystroke would reach it instead.
            if (request == SingleInstance::Request::Capture)
                QTimer::singleShot(0, content, [content] { content->runCaptureThenShow(); });
            return content;
        },
        request == SingleInstance::Request::Capture ? HostApplication::Showing::byContent
                                                    : HostApplication::Showing::atOnce);
}

// Entered by the launcher for everything but the commands it hands to the command-line module;
// a command reaching here still runs, only with the window's libraries loaded.
extern "C" int quilltide_main(int argc, char **argv) {
    const CommandLine commandLine = CommandLine::parse(argc, argv);
    switch (commandLine.action()) {
    case CommandLine::Action::PrintVersion:
        write(stdout, CommandLine::versionText());
        return 0;
    case CommandLine::Action::PrintHelp:
        write(stdout, CommandLine::helpText());
        return 0;
    case CommandLine::Action::UsageError:
        write(stderr, QStringLiteral("quilltide: ") + commandLine.problem() + QLatin1Char('\n') +
                          CommandLine::helpText());
        return 2;
    case CommandLine::Action::RunCommand:
        if (commandLine.commandArguments() == QStringList{QStringLiteral("capture")})
            return runWindow(argc, argv, SingleInstance::Request::Capture);
        if (!CommandLineTool::isCommand(commandLine.commandArguments().first())) {
            write(stderr, QStringLiteral("quilltide: unknown command: %1\n")
                              .arg(commandLine.commandArguments().first()));
            return 2;
        }
        return CommandLineProcess::run(argc, argv, commandLine.commandArguments());
    case CommandLine::Action::RunWindow:
        break;
    }
    return runWindow(argc, argv, SingleInstance::Request::Activate);
}

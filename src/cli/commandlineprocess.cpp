#include "cli/commandlineprocess.h"

#include "cli/commandlinetool.h"
#include "cli/exchangecommands.h"
#include "cli/mcp/mcpsession.h"
#include "host/error.h"
#include "host/hostcore.h"
#include "host/keyring/libsecretstore.h"
#include "host/logging.h"
#include "host/permissions/filesystemscope.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "host/vault/sodiumvaultservice.h"
#include "refine/appcore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace quilltide {

// A command needs the history, the vault and the keyring; shortcuts, updates and start at login
// belong to the window.
ServiceFactories CommandLineProcess::serviceFactories() {
    ServiceFactories factories;
    factories.vault = [](const QString &saltPath) {
        return std::make_unique<SodiumVaultService>(saltPath);
    };
    factories.secretStore = [] {
        return std::make_unique<LibsecretStore>();
    };
    // Only remembers the path: the file is opened by the first database call.
    factories.database = [](const DataPaths &paths) {
        return std::make_unique<SqliteDatabaseService>(paths.databaseFile());
    };
    return factories;
}

void CommandLineProcess::writeUtf8(std::FILE *stream, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return; // an empty view may hold no address at all, which fwrite must not get
    std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void CommandLineProcess::write(std::FILE *stream, const QString &text) {
    writeUtf8(stream, text.toUtf8());
}

int CommandLineProcess::run(int argc, char **argv, const QStringList &arguments) {
    QCoreApplication app(argc, argv);
    Logging::install();
    Logging::setEchoToStandardError(false);
    HostCore host(serviceFactories());
    try {
        host.registerServices();
        host.runSetupStep();
    } catch (const Error &error) {
        write(stderr, error.message() + QLatin1Char('\n'));
        return 1;
    }
    AppCore core(&host.services(), *host.paths(), AppCore::Usage::commandLine);
    if (arguments.first() == QLatin1String("mcp"))
        return McpSession::run(core, arguments.mid(1));
    CommandLineTool::Io io;
    io.out = [](const QString &text) {
        write(stdout, text);
    };
    io.outUtf8 = [](QByteArrayView utf8) {
        writeUtf8(stdout, utf8);
    };
    io.err = [](const QString &text) {
        write(stderr, text);
    };
    io.readInput = []() -> std::optional<QByteArray> {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return std::nullopt;
        return input.readAll();
    };
    CommandLineTool tool(core, io);
    ExchangeCommands exchange(core, *host.fileScope(), {io.out, io.err});
    int exitCode = 0;
    QCoro::Task<> running;
    // Started from the event loop, so that an early answer can still end it.
    QTimer::singleShot(0, &app, [&] {
        running = [](CommandLineTool &tool, ExchangeCommands &exchange, QStringList arguments,
                     int &exitCode) -> QCoro::Task<> {
            if (ExchangeCommands::isCommand(arguments.first()))
                exitCode = co_await exchange.run(std::move(arguments));
            else
                exitCode = co_await tool.run(std::move(arguments));
            QCoreApplication::exit(exitCode);
        }(tool, exchange, arguments, exitCode);
    });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace quilltide

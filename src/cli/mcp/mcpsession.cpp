/*
 * Joins a line reader on standard input to an McpServer and runs the event loop for them. Lines go
 * straight to the server, and what it sends back is written to standard output with a line feed
 * added. Arguments are refused with exit code 2 before the loop starts.
 */
#include "cli/mcp/mcpsession.h"

#include "cli/commandlineprocess.h"
#include "cli/mcp/mcpserver.h"
#include "cli/mcp/stdinlinereader.h"

#include <QCoreApplication>

#include <unistd.h>

namespace quilltide {

int McpSession::run(AppCore &core, const QStringList &arguments) {
    if (!arguments.isEmpty()) {
        CommandLineProcess::write(stderr, QStringLiteral("quilltide: usage: quilltide mcp\n"));
        return 2;
    }
    McpServer server(core, [](const std::string &message) {
        std::string line = message;
        line += '\n';
        CommandLineProcess::writeUtf8(stdout, QByteArrayView(line.data(), qsizetype(line.size())));
    });
    StdinLineReader reader(STDIN_FILENO, kMaxMessageBytes);
    QObject::connect(&reader, &StdinLineReader::lineRead, &server, &McpServer::handleLine);
    QObject::connect(&reader, &StdinLineReader::lineTooLong, &server,
                     [&server] { server.handleOversizedLine(kMaxMessageBytes); });
    // The end of input and the last answer can come in either order, so both signals lead here and
    // both conditions are tested. Leaving at the end of input alone would drop requests still
    // pending.
    const auto quitWhenDone = [&] {
        if (reader.isFinished() && server.pendingRequests() == 0)
            QCoreApplication::exit(0);
    };
    QObject::connect(&reader, &StdinLineReader::finished, &server, quitWhenDone,
                     Qt::QueuedConnection);
    QObject::connect(&server, &McpServer::idle, &server, quitWhenDone, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace quilltide

#pragma once

#include <QStringList>

namespace quilltide {

class AppCore;

// `quilltide mcp`: serves MCP on standard input and output until the client closes its end and
// every request has been answered. Standard output carries nothing but protocol messages.
class McpSession final {
public:
    // The longest message read; a longer one is answered with an error and skipped.
    static constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

    // Runs the event loop; answers the process exit code.
    static int run(AppCore &core, const QStringList &arguments);
};

} // namespace quilltide

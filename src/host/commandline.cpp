#include "host/commandline.h"

#include "host/appidentity.h"

namespace quilltide {

CommandLine CommandLine::parse(const QStringList &arguments) {
    CommandLine line;
    // A first argument that is not an option names a command; the window takes none.
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-'))) {
        line.m_action = Action::RunCommand;
        line.m_commandArguments = arguments.mid(1);
        return line;
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.m_action = Action::PrintVersion;
            return line;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.m_action = Action::PrintHelp;
            return line;
        }
        // Qt's own platform options (-platform, -style, ...) are left for QApplication.
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            line.m_action = Action::UsageError;
            line.m_problem = QStringLiteral("unknown option: %1").arg(argument);
            return line;
        }
    }
    return line;
}

CommandLine CommandLine::parse(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

QString CommandLine::versionText() {
    return identity::productName() + QLatin1Char(' ') + identity::version() + QLatin1Char('\n');
}

QString CommandLine::helpText() {
    return QStringLiteral("Usage: quilltide [options]\n"
                          "       quilltide COMMAND [arguments]\n"
                          "\n"
                          "Refines rough prompts for large language models.\n"
                          "\n"
                          "Commands (no window opens):\n"
                          "  refine [TEXT|-] [--template ID] [--provider ID] [--model ID]\n"
                          "         [--base-url URL] [--json]\n"
                          "                 Refine TEXT (or standard input) with the current\n"
                          "                 settings and store it as a new chat.\n"
                          "  keys set PROVIDER     Store the key read from standard input.\n"
                          "  keys clear PROVIDER   Remove a provider's key.\n"
                          "  keys list             Show which providers have a key.\n"
                          "  history [--json]      List chats, newest first.\n"
                          "  history show ID       Print every version of a chat.\n"
                          "  templates             List prompt templates.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Environment:\n"
                          "  QUILLTIDE_DATA_DIR   Keep all data in this folder instead of\n"
                          "                       $XDG_DATA_HOME/com.quilltide.des.\n"
                          "  QT_QPA_PLATFORM      offscreen runs without a display.\n");
}

} // namespace quilltide

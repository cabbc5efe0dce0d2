/*
 * Decides from the arguments what the process should do, and builds the texts that describe it.
 * parse() returns a CommandLine with one action, plus a problem text or the command's arguments
 * where the action needs them; it prints and runs nothing itself. helpText() joins synopsis(),
 * summary() and sections(), while helpItem() and wrapped() lay the items out in two columns.
 * Option rows come from kOptions, but command rows are plain text in sections() that parse() does
 * not consult.
 */
#include "host/commandline.h"

#include "host/appidentity.h"

namespace quilltide {

namespace {

struct OptionEntry {
    QLatin1StringView shortName;
    QLatin1StringView longName;
    CommandLine::Action action;
    QLatin1StringView description;
};

// Parsing and the documentation both read this table, so they cannot drift apart.
constexpr OptionEntry kOptions[] = {
    {QLatin1StringView("-h"), QLatin1StringView("--help"), CommandLine::Action::PrintHelp,
     QLatin1StringView("Show this help and exit.")},
    {QLatin1StringView("-v"), QLatin1StringView("--version"), CommandLine::Action::PrintVersion,
     QLatin1StringView("Show the version and exit.")},
};

constexpr qsizetype kHelpWidth = 78;
// Counted from zero: 23 characters stand before a description, including the two-space indent and
// the term.
constexpr qsizetype kDescriptionColumn = 23;

// Breaks text at spaces so that no line passes kHelpWidth; the text starts at column, and
// every further line is indented to restIndent.
QString wrapped(const QString &text, qsizetype column, qsizetype restIndent) {
    // An optional argument in brackets ("[--base-url URL]") is never broken.
    QStringList words;
    // Number of brackets still open. "[--base-url" raises it to 1, so "URL]" is glued to the same
    // word and brings it back to 0; "[TEXT|-]" opens and closes within one piece. It can only be
    // above 0 after a word was appended, so words.last() has something to refer to.
    int depth = 0;
    for (const QString &piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (depth > 0)
            words.last() += QLatin1Char(' ') + piece;
        else
            words.append(piece);
        depth += int(piece.count(QLatin1Char('['))) - int(piece.count(QLatin1Char(']')));
    }
    QString out;
    bool lineHasWord = false;
    for (const QString &word : std::as_const(words)) {
        // The extra 1 is the space before the word. At column 70 a word of 7 characters still
        // fits, ending at 78, and one of 8 moves to the next line. The first word on a line is
        // placed without this test, so an overlong word stays whole and runs past the width.
        if (lineHasWord && column + 1 + word.size() > kHelpWidth) {
            out += QLatin1Char('\n') + QString(restIndent, QLatin1Char(' '));
            column = restIndent;
            lineHasWord = false;
        }
        if (lineHasWord) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
        lineHasWord = true;
    }
    return out;
}

QString helpItem(const CommandLineItem &item) {
    // A long term (a command with its arguments) wraps under its own first argument.
    const qsizetype firstSpace = item.term.indexOf(QLatin1Char(' '));
    // 3 + firstSpace is the two-space indent, the command word and one space. For "refine [TEXT|-]
    // ..." the space is at 6, so further lines start at column 9, right under "[TEXT|-]".
    QString out = QStringLiteral("  ") + wrapped(item.term, 2, firstSpace < 0 ? 4 : 3 + firstSpace);
    // Keeps at least two spaces between the columns. "keys clear PROVIDER" takes 21 characters
    // with its indent and gets 2 spaces; from 22 on, or when the term itself wrapped, the
    // description starts on a line of its own.
    if (!out.contains(QLatin1Char('\n')) && out.size() < kDescriptionColumn - 1)
        out += QString(kDescriptionColumn - out.size(), QLatin1Char(' '));
    else
        out += QLatin1Char('\n') + QString(kDescriptionColumn, QLatin1Char(' '));
    return out + wrapped(item.description, kDescriptionColumn, kDescriptionColumn);
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments) {
    CommandLine line;
    // A first argument that is not an option names a command; the window takes none.
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-'))) {
        // Any such word is accepted here, known or not, and what follows it is left to the
        // command: "history --help" becomes RunCommand with both words, not PrintHelp. mid(1)
        // drops the program name, so the command's name is at index 0.
        line.m_action = Action::RunCommand;
        line.m_commandArguments = arguments.mid(1);
        return line;
    }
    // Arguments are judged from left to right and the first decisive one ends the parse: "-v
    // --help" prints the version, and "--bad --help" is a usage error.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        for (const OptionEntry &option : kOptions) {
            if (argument == option.shortName || argument == option.longName) {
                line.m_action = option.action;
                return line;
            }
        }
        // Qt's own platform options (-platform, -style, ...) are left for QApplication.
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            // A bare "--", options with a single dash and later plain words do not get here. If
            // nothing else decides, the action stays at its default, RunWindow.
            line.m_action = Action::UsageError;
            line.m_problem = QStringLiteral("unknown option: %1").arg(argument);
            return line;
        }
    }
    return line;
}

// Decodes argv with the local 8-bit encoding and hands over to the list overload, so both follow
// the same rules.
CommandLine CommandLine::parse(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

QStringList CommandLine::synopsis() {
    return {QStringLiteral("quilltide [options]"), QStringLiteral("quilltide COMMAND [arguments]")};
}

QString CommandLine::summary() {
    return QStringLiteral("Refines rough prompts for large language models.");
}

// An entry added to the commands changes the documentation only. Keep an optional flag and its
// value inside one pair of brackets, as wrapped() relies on them to hold the two on one line.
QList<CommandLineSection> CommandLine::sections() {
    CommandLineSection commands{
        QStringLiteral("Commands (no window opens)"),
        {
            {QStringLiteral("refine [TEXT|-] [--template ID] [--provider ID] [--model ID] "
                            "[--base-url URL] [--json] [--strict]"),
             QStringLiteral("Refine TEXT (or standard input) with the current settings and "
                            "store it as a new chat. --json adds what the keep-checks found "
                            "(kept, dropped); --strict exits with 3 when the result dropped "
                            "placeholders, code or other items of TEXT.")},
            {QStringLiteral("keys set PROVIDER"),
             QStringLiteral("Store the key read from standard input.")},
            {QStringLiteral("keys clear PROVIDER"), QStringLiteral("Remove a provider's key.")},
            {QStringLiteral("keys list"), QStringLiteral("Show which providers have a key.")},
            {QStringLiteral("history [--json]"), QStringLiteral("List chats, newest first.")},
            {QStringLiteral("history show ID"), QStringLiteral("Print every version of a chat.")},
            {QStringLiteral("templates"), QStringLiteral("List prompt templates.")},
            {QStringLiteral("export --to DIR [--format markdown|json]"),
             QStringLiteral("Write the history to DIR: one Markdown file per chat in folders "
                            "named after the projects, or one JSON file that import reads. No "
                            "key is ever written.")},
            {QStringLiteral("import FILE"),
             QStringLiteral("Merge a JSON export into the history by id; newer stored chats are "
                            "kept.")},
            {QStringLiteral("mcp"),
             QStringLiteral("Serve the templates, refine and the history to an MCP client over "
                            "standard input and output.")},
            {QStringLiteral("compare [TEXT|-] --pair PROVIDER:MODEL ... [--repeat N] [--json] "
                            "[--keep N]"),
             QStringLiteral("Send TEXT to 2 to 4 models at once and print each answer with its "
                            "time, tokens and cost; --keep N stores pair N's answer as a chat.")},
            {QStringLiteral("capture"),
             QStringLiteral("Capture the selected text into the running window, starting it if "
                            "none runs (this one opens a window); bind it to a key where global "
                            "hotkeys cannot be grabbed, as on Wayland.")},
        }};
    CommandLineSection options{QStringLiteral("Options"), {}};
    for (const OptionEntry &option : kOptions)
        options.items.append({QString(option.shortName) + QStringLiteral(", ") + option.longName,
                              QString(option.description)});
    CommandLineSection environment{QStringLiteral("Environment"),
                                   {
                                       {QStringLiteral("QUILLTIDE_DATA_DIR"),
                                        QStringLiteral("Keep all data in this folder instead of "
                                                       "$XDG_DATA_HOME/com.quilltide.des.")},
                                       {QStringLiteral("QT_QPA_PLATFORM"),
                                        QStringLiteral("offscreen runs without a display.")},
                                   }};
    return {commands, options, environment};
}

// Ends in a newline, as helpText() does, so a caller can print either text as it is.
QString CommandLine::versionText() {
    return identity::productName() + QLatin1Char(' ') + identity::version() + QLatin1Char('\n');
}

QString CommandLine::helpText() {
    QString text;
    const QStringList usage = synopsis();
    // The seven spaces are as wide as "Usage: ", which lines up the later forms under the first.
    for (qsizetype i = 0; i < usage.size(); ++i)
        text += (i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("       ")) + usage.at(i) +
                QLatin1Char('\n');
    text += QLatin1Char('\n') + summary() + QLatin1Char('\n');
    for (const CommandLineSection &section : sections()) {
        text += QLatin1Char('\n') + section.title + QStringLiteral(":\n");
        for (const CommandLineItem &item : section.items)
            text += helpItem(item) + QLatin1Char('\n');
    }
    return text;
}

} // namespace quilltide

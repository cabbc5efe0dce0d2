/*
 * Renders the manual page as roff text from the tables that CommandLine supplies. render() adds
 * the header, name, synopsis and description, then one section for each group of the command
 * line's items. Text from those tables goes through escaped(), except for the section headings,
 * which are inserted as they are.
 */
#include "host/manpage.h"

#include "host/appidentity.h"
#include "host/commandline.h"

namespace quilltide {

// Turns "--help" into "\-\-help", so that roff prints real minus signs. The control character
// check covers just the start, so the text should be a single line.
QString ManPage::escaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    // A line starting with "." or "'" would be read as a request.
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString ManPage::render() {
    // No date: the page is the same in every build of one version.
    QString page = QStringLiteral(".TH QUILLTIDE 1 \"\" \"%1 %2\" \"User Commands\"\n")
                       .arg(identity::productName(), identity::version());
    QString summary = CommandLine::summary();
    // The NAME line takes a lower-case phrase without a full stop: "Edits text." becomes "edits
    // text". The summary must not be empty.
    summary[0] = summary[0].toLower();
    if (summary.endsWith(QLatin1Char('.')))
        summary.chop(1);
    page += QStringLiteral(".SH NAME\nquilltide \\- ") + escaped(summary) + QLatin1Char('\n');
    page += QStringLiteral(".SH SYNOPSIS\n");
    const QStringList synopsis = CommandLine::synopsis();
    for (qsizetype i = 0; i < synopsis.size(); ++i) {
        // Without a break between them, roff would join the synopsis lines into one paragraph.
        if (i > 0)
            page += QStringLiteral(".br\n");
        page += escaped(synopsis.at(i)) + QLatin1Char('\n');
    }
    page += QStringLiteral(".SH DESCRIPTION\n") + escaped(CommandLine::summary()) +
            QStringLiteral(" Without a command it opens the window.\n");
    for (const CommandLineSection &section : CommandLine::sections()) {
        // "Commands (no window opens)" becomes the heading COMMANDS.
        const QString heading = section.title.section(QLatin1Char(' '), 0, 0).toUpper();
        page += QStringLiteral(".SH ") + heading + QLatin1Char('\n');
        for (const CommandLineItem &item : section.items) {
            // The quotes keep a term with spaces together as one argument of the bold macro.
            page += QStringLiteral(".TP\n.B \"") + escaped(item.term) + QStringLiteral("\"\n") +
                    escaped(item.description) + QLatin1Char('\n');
        }
    }
    return page;
}

} // namespace quilltide

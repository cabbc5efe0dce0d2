/*
 * Checks that the help text and the manual page stay in step, by walking the command line's own
 * sections and looking for each item in both outputs. An item added to that table is therefore
 * covered without a change here. Escaping for the manual page and the column layout of the help
 * are tested separately.
 */
#include "host/commandline.h"
#include "host/manpage.h"

#include <QRegularExpression>
#include <QTest>

using namespace quilltide;

// --help and the manual page are both made from the command line's table.
class TestManPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escaping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("List chats.") << QStringLiteral("List chats.");
        // An unescaped hyphen may be typeset as a different character, which would break options
        // copied from the page.
        QTest::newRow("options") << QStringLiteral("-v, --version")
                                 << QStringLiteral("\\-v, \\-\\-version");
        // In roff \e prints a backslash, so a\b becomes a\eb; the doubled backslashes here are C++
        // escapes.
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a\\eb");
        // A line starting with a dot or an apostrophe would be read as a roff request. The
        // zero-width \& in front prevents that, and the closing quote in the next row needs
        // nothing.
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << QStringLiteral("\\&.hidden");
        QTest::newRow("leading quote") << QStringLiteral("'x'") << QStringLiteral("\\&'x'");
    }

    void escaping() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ManPage::escaped(text), expected);
    }

    void everyItemIsInBothForms() {
        const QString help = CommandLine::helpText();
        const QString page = ManPage::render();
        // The version is spelled out here and in the hostCommands test, so both change with a
        // release.
        QVERIFY(page.startsWith(QStringLiteral(".TH QUILLTIDE 1 \"\" \"Quilltide 0.2.0\"")));
        // simplified() turns every run of spaces and line breaks into one space, so wrapped
        // descriptions can be found as a whole.
        const QString helpWords = help.simplified();
        for (const CommandLineSection &section : CommandLine::sections()) {
            QVERIFY2(help.contains(QLatin1Char('\n') + section.title + QStringLiteral(":\n")),
                     qPrintable(section.title));
            // Only the first word of a section title, in upper case, becomes the page heading.
            QVERIFY(page.contains(QStringLiteral(".SH ") +
                                  section.title.section(QLatin1Char(' '), 0, 0).toUpper()));
            for (const CommandLineItem &item : section.items) {
                // Wrapping only moves words between lines.
                QVERIFY2(helpWords.contains(item.term.simplified()), qPrintable(item.term));
                QVERIFY2(helpWords.contains(item.description.simplified()),
                         qPrintable(item.description));
                // The term is quoted so that its spaces stay within one macro argument. The
                // description must follow on the next line, unwrapped.
                QVERIFY2(page.contains(QStringLiteral(".B \"") + ManPage::escaped(item.term) +
                                       QStringLiteral("\"\n") + ManPage::escaped(item.description)),
                         qPrintable(item.term));
            }
        }
    }

    void helpFitsAnEightyColumnTerminal() {
        const QStringList lines = CommandLine::helpText().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 78, qPrintable(line));
        // An optional argument is kept on one line.
        QVERIFY(CommandLine::helpText().contains(QStringLiteral("[--base-url URL]")));
        // Descriptions of short terms start in one column.
        const QRegularExpression shortItem(QStringLiteral("^  (keys list|-v, --version) +(\\S)"));
        // Column 23 counts from zero. After two spaces of indent, "keys list" ends at 11 and needs
        // 12 spaces, while "-v, --version" ends at 15 and needs 8.
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = shortItem.match(line);
            if (match.hasMatch())
                QCOMPARE(match.capturedStart(2), 23);
        }
    }
};

// Only text is produced, so the test runs without a display.
QTEST_GUILESS_MAIN(TestManPage)
#include "tst_manpage.moc"

/*
 * Checks the warnings that SkillStandardCheck::warnings gives for the text of a skill file, using
 * a table of sample files. Qt Test runs warnings_data() first, then calls warnings() once per row
 * with that row's content and expected fragments. The folder name passed in is fixed at
 * "pdf-tools", so a row that should be clean must use that name. Expected fragments are matched by
 * position, which makes the number and order of warnings part of what is tested.
 */
#include "refine/skills/skillstandardcheck.h"

#include <QTest>

using namespace quilltide;

namespace {

// The front matter must be empty or end with a newline, or the closing "---" would be joined to
// its last field.
QString skill(const QString &frontMatter, const QString &body = QStringLiteral("# Body\n")) {
    return QStringLiteral("---\n") + frontMatter + QStringLiteral("---\n") + body;
}

QString lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

} // namespace

class TestSkillStandardCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void warnings_data() {
        QTest::addColumn<QString>("content");
        // Each expected warning is given by a piece of its text; empty for a clean file.
        QTest::addColumn<QStringList>("expected");

        const QString good =
            QStringLiteral("name: pdf-tools\ndescription: Reads PDFs. Use when...\n");
        QTest::newRow("clean") << skill(good) << QStringList();
        QTest::newRow("every allowed key")
            << skill(good + "license: MIT\ncompatibility: any\nmetadata:\n  author: a\n"
                            "allowed-tools: Bash Read\n")
            << QStringList();
        QTest::newRow("CRLF delimiters")
            << QString(skill(good)).replace("\n", "\r\n") << QStringList();

        QTest::newRow("no front matter") << "# Just a body\n" << QStringList{"No front matter"};
        QTest::newRow("front matter not at the start")
            << "\n" + skill(good) << QStringList{"No front matter"};
        QTest::newRow("no closing delimiter") << "---\nname: pdf-tools\n"
                                              << QStringList{"No front matter"};
        QTest::newRow("invalid YAML")
            << skill("name: [pdf\ndescription: x\n") << QStringList{"not valid YAML"};
        QTest::newRow("not a mapping")
            << skill("- a\n- b\n") << QStringList{"not a list of fields"};
        QTest::newRow("empty front matter") << skill("") << QStringList{"not a list of fields"};

        QTest::newRow("name missing") << skill("description: d\n") << QStringList{"no name"};
        // One warning is expected for each, so a badly formed name must not also be reported as
        // differing from the folder.
        for (const char *bad :
             {"PDF-tools", "-pdf", "pdf-", "pdf--tools", "pdf_tools", "\"\"", "[a, b]"})
            QTest::addRow("bad name %s", bad)
                << skill(QStringLiteral("name: %1\ndescription: d\n").arg(bad))
                << QStringList{"1 to 64 lower-case"};
        // 64 characters pass the format rule, which leaves only the folder mismatch; one more
        // character gives the format warning instead.
        QTest::newRow("name of 64 characters")
            << skill("name: " + QString(64, 'a') + "\ndescription: d\n")
            << QStringList{"is not the folder name"};
        QTest::newRow("name of 65 characters")
            << skill("name: " + QString(65, 'a') + "\ndescription: d\n")
            << QStringList{"1 to 64 lower-case"};
        QTest::newRow("name differs from the folder")
            << skill("name: other\ndescription: d\n") << QStringList{"is not the folder name"};

        QTest::newRow("description missing")
            << skill("name: pdf-tools\n") << QStringList{"no description"};
        QTest::newRow("description empty") << skill("name: pdf-tools\ndescription: \"  \"\n")
                                           << QStringList{"description is empty"};
        // A key with no value is null in YAML and counts as missing, unlike the quoted blanks
        // above, which count as empty.
        QTest::newRow("description null")
            << skill("name: pdf-tools\ndescription:\n") << QStringList{"no description"};
        // "é" takes two bytes in UTF-8, so this text is 2048 bytes long yet within the limit:
        // characters are counted, not bytes.
        QTest::newRow("description of 1024 characters")
            << skill("name: pdf-tools\ndescription: " + QString(1024, QChar(u'é')) + "\n")
            << QStringList();
        QTest::newRow("description of 1025 characters")
            << skill("name: pdf-tools\ndescription: " + QString(1025, 'd') + "\n")
            << QStringList{"longer than 1,024 characters (1025)"};

        // Unknown keys are expected in file order; sorted order would put "author" first.
        QTest::newRow("unknown keys, each named") << skill(good + "version: 1.0.0\nauthor: me\n")
                                                  << QStringList{"\"version\"", "\"author\""};
        QTest::newRow("body of 500 lines") << skill(good, lines(500)) << QStringList();
        QTest::newRow("body of 501 lines")
            << skill(good, lines(501)) << QStringList{"longer than 500 lines (501)"};
        // Fixes the order across checks: name, description, unknown keys, then body length.
        QTest::newRow("several at once")
            << skill("name: Bad\ntags: [a]\n", lines(600))
            << QStringList{"1 to 64 lower-case", "no description", "\"tags\"", "500 lines"};
    }
    void warnings() {
        QFETCH(QString, content);
        QFETCH(QStringList, expected);
        const QStringList got = SkillStandardCheck::warnings(content, QStringLiteral("pdf-tools"));
        // Ends the test on a mismatch, which keeps expected[i] in range below.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].contains(expected[i]), qPrintable(got[i]));
    }
};

QTEST_GUILESS_MAIN(TestSkillStandardCheck)
#include "tst_skillstandardcheck.moc"

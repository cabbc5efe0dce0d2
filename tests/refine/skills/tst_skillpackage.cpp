/*
 * Checks the text work behind a skill package, with no network or files: details become
 * front-matter lines, the lines go into the system message, and the model's answer gives a package
 * name and files. Most cases are tables, where a slot ending in _data adds rows and the slot of
 * the same name runs once for each. Some tests run one part's result through another, so that the
 * two cannot drift apart: generated lines have to pass the standard check, and a derived name has
 * to survive normalising unchanged.
 */
#include "refine/skills/skilldetails.h"
#include "refine/skills/skillpackagebuilder.h"
#include "refine/skills/skillstandardcheck.h"
#include "refine/skills/skillsystemmessage.h"

#include <QTest>

using namespace quilltide;

namespace {

// The lines between the front-matter instruction and the next instruction.
QStringList fieldLines(const QString &message) {
    const QString marker =
        QStringLiteral("- Include these frontmatter fields exactly as provided:\n");
    const qsizetype from = message.indexOf(marker) + marker.size();
    const qsizetype to = message.indexOf(QStringLiteral("\n- After the closing ---"), from);
    return message.mid(from, to - from).split(QLatin1Char('\n'));
}

} // namespace

class TestSkillPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void systemMessageWithInitialDetails() {
        // Details left at their initial values. Author, tags and tools are blank and give no
        // lines, while the version and licence have defaults.
        const QString message = skillSystemMessage(
            SkillMetadata::fromDetails(SkillDetails()).frontMatterLines(), QStringLiteral(" a\n"));
        QVERIFY(message.startsWith(
            "You are an expert AI agent skill author following the agentskills.io open "
            "standard.\n\nGenerate a complete SKILL.md file for an AI agent skill based on the "
            "description below.\n\nSKILL.md FORMAT:\n"));
        // Each line is two spaces deeper than frontMatterLines() returns it, because the message
        // indents the whole block under its instruction.
        QCOMPARE(fieldLines(message),
                 QStringList({"  name: ", "  metadata:", "    version: 1.0.0", "  license: MIT"}));
        // The description as typed ends the message, untrimmed.
        QVERIFY(message.endsWith("\n\nSKILL DESCRIPTION:\n a\n"));
        QVERIFY(message.contains("2. ## Overview \u2014 what the skill does and why it exists\n"));
        QVERIFY(message.contains("- Keep the file under 500 lines\n"));
    }

    void frontMatterLines_data() {
        QTest::addColumn<SkillDetails>("details");
        QTest::addColumn<QStringList>("lines");
        // Five null strings are needed to get really empty details, since a default SkillDetails
        // already has a version and a licence. The order is author, version, tags, licence, tools.
        SkillDetails empty{QString(), QString(), QString(), QString(), QString()};
        // The name line stays even with nothing given; its value is left for the model to fill in.
        QTest::newRow("nothing given") << empty << QStringList{"name: "};
        // Author, version and tags are nested under metadata, while the licence and tools stand at
        // the top level.
        SkillDetails all{" Ann ", "2.0", "x", " Apache-2.0 ", "Bash Read"};
        QTest::newRow("every field, in order, trimmed")
            << all << QStringList{"name: ",
                                  "metadata:",
                                  "  author: Ann",
                                  "  version: 2.0",
                                  "  tags: [x]",
                                  "license: Apache-2.0",
                                  "allowed-tools: Bash Read"};
        SkillDetails tags = empty;
        // Splitting at the commas gives " a ", an empty piece and " b "; after trimming and
        // dropping the empty one, a and b remain.
        tags.tagsText = QStringLiteral(" a ,, b ");
        QTest::newRow("tags trimmed, empty pieces dropped")
            << tags << QStringList{"name: ", "metadata:", "  tags: [a, b]"};
        // With no tag left, the metadata line goes too, since nothing would stand below it.
        tags.tagsText = QStringLiteral(" , ,, ");
        QTest::newRow("only separators: no tags line") << tags << QStringList{"name: "};
        SkillDetails blanks{"  ", " ", "", "\t", " "};
        QTest::newRow("blank fields are absent") << blanks << QStringList{"name: "};
    }
    void frontMatterLines() {
        QFETCH(SkillDetails, details);
        QFETCH(QStringList, lines);
        QCOMPARE(SkillMetadata::fromDetails(details).frontMatterLines(), lines);
        // A skill written with exactly these fields passes the generator's own check.
        QStringList named = lines;
        named[0] = QStringLiteral("name: my-skill");
        const QString skill =
            QStringLiteral("---\n") + named.join(QLatin1Char('\n')) +
            QStringLiteral("\ndescription: Does it. Use when asked.\n---\nBody\n");
        QCOMPARE(SkillStandardCheck::warnings(skill, QStringLiteral("my-skill")), QStringList());
    }

    // A name line counts only after the first line that starts with ---. Where no usable name is
    // found, the result is my-skill.
    void deriveName_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "---\nname: pdf-tools\n---\nbody"
                               << "pdf-tools";
        QTest::newRow("capitals, underscore, exclamation")
            << "---\nname: Deploy_Helper!\ndescription: x\n---\n"
            << "deploy-helper";
        QTest::newRow("no --- line") << "name: pdf-tools\nbody"
                                     << "my-skill";
        QTest::newRow("no name line after ---") << "name: early\n---\ntitle: x\n---"
                                                << "my-skill";
        QTest::newRow("name only before the first ---") << "name: early\n---\nname: late\n---"
                                                        << "late";
        // An empty value is continued by an indented line directly below it. The two rows on empty
        // values further down show the limits: a new key or a blank line ends the search.
        QTest::newRow("value on the next line") << "---\nname:\n  Spread Out\n---"
                                                << "spread-out";
        QTest::newRow("indented name is not a name line") << "---\n  name: inner\n---"
                                                          << "my-skill";
        QTest::newRow("nothing left after cleaning") << "---\nname: !!!\n---"
                                                     << "my-skill";
        QTest::newRow("empty value at the end") << "---\nname:   "
                                                << "my-skill";
        // Hyphens, spaces and underscores in a row become one hyphen, and hyphens at the ends are
        // dropped.
        QTest::newRow("runs and ends collapse") << "---\nname: --a  __ b--\n---"
                                                << "a-b";
        QTest::newRow("CRLF line ends") << "---\r\nname: Win Skill\r\n---\r\n"
                                        << "win-skill";
        // The é and the space after it form one run and give a single hyphen; the è gives another.
        QTest::newRow("non-ASCII letters become hyphens") << "---\nname: café crème\n"
                                                          << "caf-cr-me";
        QTest::newRow("opening line with more after ---") << "--- yaml\nname: x1\n"
                                                          << "x1";
        QTest::newRow("empty answer") << ""
                                      << "my-skill";
        // The next line is not indented, so it is a key of its own and its text must not become
        // the name.
        QTest::newRow("empty value before the next key")
            << "---\nname:\ndescription: Reads PDFs\n---"
            << "my-skill";
        QTest::newRow("empty value before a blank line") << "---\nname:\n\n  later\n---"
                                                         << "my-skill";
        QTest::newRow("300 characters are cut to 64")
            << "---\nname: " + QString(300, QLatin1Char('a')) + "\n---" << QString(64, 'a');
        // The value has 67 characters. Cutting at 64 leaves 63 letters and a hyphen, and dropping
        // that hyphen gives 63.
        QTest::newRow("a cut never ends with a hyphen")
            << "---\nname: " + QString(63, QLatin1Char('a')) + "-bcd\n---" << QString(63, 'a');
    }
    void deriveName() {
        QFETCH(QString, answer);
        QFETCH(QString, name);
        QCOMPARE(SkillPackageBuilder::deriveName(answer), name);
        // A derived name is already in normal form.
        QCOMPARE(SkillPackageBuilder::normaliseName(name), name);
    }

    void displayNames() {
        QCOMPARE(SkillPackageBuilder::displayName("my-skill"), QString("My Skill"));
        // Hyphens become spaces and each word gets a capital first letter. A word that starts with
        // a digit stays as it is, as 9lives shows below.
        QCOMPARE(SkillPackageBuilder::displayName("pdf2-x"), QString("Pdf2 X"));
        QCOMPARE(SkillPackageBuilder::displayName("9lives"), QString("9lives"));
    }

    void codexPackageHasTheInterfaceFile() {
        const QString answer = QStringLiteral("---\nname: My_Skill\n---\n  body kept as is  \n");
        const SkillPackage package = SkillPackageBuilder::build(
            SkillPackageBuilder::deriveName(answer), answer, {"codex", "claude-code"});
        QCOMPARE(package.name, QString("my-skill"));
        QCOMPARE(package.files.size(), 2);
        // The answer is stored untouched, with the name My_Skill and the spaces around the body,
        // although the folder uses the normal form my-skill.
        QCOMPARE(package.files[0], (SkillFile{"my-skill/SKILL.md", answer, "SKILL.md"}));
        QCOMPARE(package.files[1].path, QString("my-skill/agents/openai.yaml"));
        QCOMPARE(package.files[1].label, QString("openai.yaml"));
        // Compared as exact text, so indentation, the blank line and the final line break all
        // count. The display name is made from the normal form, not from the model's spelling.
        QCOMPARE(package.files[1].content, QString("interface:\n"
                                                   "  display_name: \"My Skill\"\n"
                                                   "  short_description: \"\"\n"
                                                   "  brand_color: \"#6366f1\"\n"
                                                   "\n"
                                                   "policy:\n"
                                                   "  allow_implicit_invocation: false\n"));
    }

    void packageFilesBySelection_data() {
        QTest::addColumn<QStringList>("frameworks");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("Claude Code only") << QStringList{"claude-code"} << QStringList{"SKILL.md"};
        QTest::newRow("Codex CLI and Claude Code")
            << QStringList{"codex", "claude-code"} << QStringList{"SKILL.md", "openai.yaml"};
        // Only codex brings a file of its own; the other three tools share SKILL.md. That file
        // comes first, wherever codex stands in the selection.
        QTest::newRow("every tool") << QStringList{"hermes", "opencode", "codex", "claude-code"}
                                    << QStringList{"SKILL.md", "openai.yaml"};
        // SKILL.md does not depend on the selection, so a list without a known tool still gives a
        // usable package.
        QTest::newRow("unknown id ignored") << QStringList{"nope"} << QStringList{"SKILL.md"};
        QTest::newRow("a repeated id adds nothing twice")
            << QStringList{"codex", "codex"} << QStringList{"SKILL.md", "openai.yaml"};
    }
    void packageFilesBySelection() {
        QFETCH(QStringList, frameworks);
        QFETCH(QStringList, labels);
        // The answer here has no front matter at all: build() takes the name as given and does not
        // look for one in the text.
        const SkillPackage package = SkillPackageBuilder::build("s", "x", frameworks);
        QStringList got;
        for (const SkillFile &file : package.files)
            got.append(file.label);
        QCOMPARE(got, labels);
    }
};

QTEST_GUILESS_MAIN(TestSkillPackage)
#include "tst_skillpackage.moc"

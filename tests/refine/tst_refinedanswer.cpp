#include "refine/compression.h"
#include "refine/refinedanswer.h"
#include "refine/streamingprompt.h"

#include <QTest>

using namespace quilltide;

class TestRefinedAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("markers") << "---TITLE---\n  Sorting Script  \n---PROMPT---\n  Write a "
                                    "sorter.\nUse Python.  \n"
                                 << "Sorting Script"
                                 << "Write a sorter.\nUse Python.";
        QTest::newRow("lower-case markers") << "---title---\nT\n---prompt---\nP"
                                            << "T"
                                            << "P";
        QTest::newRow("heading without markers") << "\n## Build a CLI\nIt parses flags.\n"
                                                 << "Build a CLI"
                                                 << "## Build a CLI\nIt parses flags.";
        const QString sixty = QString(60, QLatin1Char('a'));
        QTest::newRow("60-character first line")
            << sixty + "\nmore" << QString(47, QLatin1Char('a')) + "..." << sixty + "\nmore";
        QTest::newRow("exactly 50 characters")
            << QString(50, QLatin1Char('b')) << QString(50, QLatin1Char('b'))
            << QString(50, QLatin1Char('b'));
        QTest::newRow("prompt marker only: title derived") << "---PROMPT---\n**- Title line\nbody"
                                                           << "Title line"
                                                           << "**- Title line\nbody";
        QTest::newRow("nothing after the prompt marker: whole answer")
            << "---TITLE---\nT\n---PROMPT---\n   "
            << "T"
            << "---TITLE---\nT\n---PROMPT---";
        QTest::newRow("prompt marker before title marker: no title")
            << "---PROMPT---\nP line\n---TITLE---\nT"
            << "P line"
            << "P line\n---TITLE---\nT";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void parse() {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, prompt);
        const RefinedAnswer parsed = RefinedAnswer::parse(answer);
        QCOMPARE(parsed.title, title);
        QCOMPARE(parsed.prompt, prompt);
    }

    // Fed one character at a time, the streamed view equals a full parse of the text so far,
    // except that it stays empty while the text opens with a marker and no prompt text has
    // come yet (up to `heldUntil` characters), and it replaces its text only a few times.
    void streamingMatchesFullParse_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qsizetype>("heldUntil");
        const QString contract = "---TITLE---\nA title\n---PROMPT---\n\nFirst line.\n\n"
                                 "Second  line with trailing space  \nend";
        QTest::newRow("contract") << contract << contract.indexOf("First");
        const QString lower = "\n  ---title---\nT\n---prompt---\nP";
        QTest::newRow("lower-case contract after white space") << lower << lower.indexOf('P');
        QTest::newRow("no markers") << "  \n# Heading\nbody text  \n more" << qsizetype(0);
        QTest::newRow("mixed case marker split") << "intro ---pRoMpT---   x y" << qsizetype(0);
        QTest::newRow("two prompt markers") << "---PROMPT--- a ---PROMPT--- b" << qsizetype(13);
        // Dashes that turn out to be a rule, not a marker, show once they differ.
        QTest::newRow("rule, not a marker") << "--- notes\nbody" << qsizetype(4);
        QTest::newRow("title that never ends") << "---TITLE---\nOnly a title" << qsizetype(99);
    }
    void streamingMatchesFullParse() {
        QFETCH(QString, answer);
        QFETCH(qsizetype, heldUntil);
        StreamingPrompt streaming;
        int replaces = 0;
        for (qsizetype end = 1; end <= answer.size(); ++end) {
            const QString soFar = answer.left(end);
            if (streaming.update(soFar).replace)
                ++replaces;
            const QString expected =
                end <= heldUntil ? QString() : RefinedAnswer::parse(soFar).prompt;
            QVERIFY2(streaming.shown() == expected,
                     qPrintable(QStringLiteral("at %1: \"%2\"").arg(end).arg(streaming.shown())));
        }
        QVERIFY2(replaces <= 4, qPrintable(QString::number(replaces)));
    }

    void compressionCleaning() {
        QCOMPARE(Compression::clean("---PROMPT---\n  Create script\n"), QString("Create script"));
        QCOMPARE(Compression::clean("a ---prompt--- \n b"), QString("a b"));
        QVERIFY(Compression::systemPrompt().startsWith("You are a prompt compression expert."));
        QVERIFY(Compression::systemPrompt().endsWith("The marker is just a separator."));
        QCOMPARE(Compression::reductionPercent(400, 250), QString("37.5"));
        QCOMPARE(Compression::reductionPercent(3, 2), QString("33.3"));
    }

    void looksLikeAnswer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Here's") << "Here's a compressed version" << true;
        QTest::newRow("prefix, not a word") << "Heretofore unknown: list X" << true;
        QTest::newRow("Sure") << "SURE thing" << true;
        QTest::newRow("of course") << "Of course, compress" << true;
        QTest::newRow("i've created") << "I've created it" << true;
        QTest::newRow("def call") << "Write sort: def sort_list(lst)" << true;
        QTest::newRow("def with space before paren") << "x def go ()" << true;
        QTest::newRow("function") << "use function y (a)" << true;
        QTest::newRow("class in prose") << "Explain the class hierarchy" << true;
        QTest::newRow("backticks") << "Use ```code```" << true;
        QTest::newRow("plain prompt") << "Create Python script to sort list" << false;
        QTest::newRow("undefined is not def") << "Handle undefined values (null)" << false;
        QTest::newRow("subclass is no boundary") << "Write subclass docs" << false;
        QTest::newRow("def without call") << "Define a def keyword list" << false;
        QTest::newRow("classify") << "Classify emails" << false;
    }
    void looksLikeAnswer() {
        QFETCH(QString, text);
        QFETCH(bool, answer);
        QCOMPARE(Compression::looksLikeAnswer(text), answer);
    }
};

QTEST_GUILESS_MAIN(TestRefinedAnswer)
#include "tst_refinedanswer.moc"

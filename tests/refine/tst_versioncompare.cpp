#include "refine/versionusage.h"
#include "refine/worddiff.h"

#include <QTest>

using namespace quilltide;

namespace {

using Pieces = QList<DiffPiece>;
constexpr auto Same = DiffPiece::Kind::Same;
constexpr auto Removed = DiffPiece::Kind::Removed;
constexpr auto Added = DiffPiece::Kind::Added;

// "=text" shared, "-text" removed, "+text" added.
QStringList describe(const Pieces &pieces) {
    QStringList out;
    for (const DiffPiece &piece : pieces)
        out << (piece.kind == Same ? "=" : piece.kind == Removed ? "-" : "+") + piece.text;
    return out;
}

} // namespace

class TestVersionCompare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairs_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("identical") << "one two"
                                   << "one two" << QStringList{"=one two"};
        QTest::newRow("both empty") << ""
                                    << "" << QStringList{};
        QTest::newRow("empty before") << ""
                                      << "new text" << QStringList{"+new text"};
        QTest::newRow("empty after") << "old text"
                                     << "" << QStringList{"-old text"};
        QTest::newRow("insert at start")
            << "brown fox"
            << "quick brown fox" << QStringList{"+quick ", "=brown fox"};
        QTest::newRow("insert at end") << "brown fox"
                                       << "brown fox jumps" << QStringList{"=brown fox", "+ jumps"};
        QTest::newRow("replace a word")
            << "the red car"
            << "the blue car" << QStringList{"=the ", "-red", "+blue", "= car"};
        QTest::newRow("word, not letters") << "refine"
                                           << "refined" << QStringList{"-refine", "+refined"};
        QTest::newRow("punctuation is its own piece")
            << "Hello, world"
            << "Hello! world" << QStringList{"=Hello", "-,", "+!", "= world"};
        QTest::newRow("whitespace only")
            << "a b\nc"
            << "a  b\n\nc" << QStringList{"=a", "- ", "+  ", "=b", "+\n", "=\nc"};
        QTest::newRow("CJK per ideograph")
            << QString::fromUtf8("我喜欢猫") << QString::fromUtf8("我喜欢狗")
            << QStringList{QString::fromUtf8("=我喜欢"), QString::fromUtf8("-猫"),
                           QString::fromUtf8("+狗")};
        QTest::newRow("emoji stay whole")
            << QString::fromUtf8("ok 👍🏽 done")
            << QString::fromUtf8("ok 👨‍👩‍👧 done")
            << QStringList{"=ok ", QString::fromUtf8("-👍🏽"),
                           QString::fromUtf8("+👨‍👩‍👧"), "= done"};
        QTest::newRow("moved line")
            << "alpha\nbeta\ngamma"
            << "beta\ngamma\nalpha" << QStringList{"-alpha\n", "=beta\ngamma", "+\nalpha"};
    }

    void pairs() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, pieces);
        const Pieces diff = WordDiff::compare(before, after);
        QCOMPARE(describe(diff), pieces);
        // Either side is given back whole by its own pieces.
        QString left;
        QString right;
        for (const DiffPiece &piece : diff) {
            if (piece.kind != Added)
                left += piece.text;
            if (piece.kind != Removed)
                right += piece.text;
        }
        QCOMPARE(left, before);
        QCOMPARE(right, after);
    }

    void tokensRebuildTheText() {
        const QString text = QString::fromUtf8("Write  a poem,\tplease — 3.14 猫🐈‍⬛!\n");
        const QStringList tokens = WordDiff::tokens(text);
        QCOMPARE(tokens.join(QString()), text);
        QVERIFY(tokens.contains(QString::fromUtf8("🐈‍⬛")));
        QVERIFY(tokens.contains("3.14"));
        QVERIFY(tokens.contains("  "));
    }

    // Texts too different for a full search still give both sides back exactly.
    void unrelatedLongTextsStayExact() {
        QString before;
        QString after;
        for (int i = 0; i < 20000; ++i) {
            before += QStringLiteral("a%1 ").arg(i);
            after += QStringLiteral("b%1 ").arg(i);
        }
        QString left;
        QString right;
        for (const DiffPiece &piece : WordDiff::compare(before, after)) {
            if (piece.kind != Added)
                left += piece.text;
            if (piece.kind != Removed)
                right += piece.text;
        }
        QCOMPARE(left, before);
        QCOMPARE(right, after);
    }

    // Each version gets the entry saved just after it; an edit-only version and a failed save
    // leave a slot empty instead of shifting the rest.
    void usageOfEachVersion() {
        const auto version = [](qint64 at) {
            VersionEntry entry;
            entry.timestamp = at;
            return entry;
        };
        const auto entry = [](const char *id, qint64 at) {
            AnalyticsEntry e;
            e.id = QString::fromLatin1(id);
            e.timestamp = at;
            return e;
        };
        const QList<VersionEntry> versions{version(1000), version(5000), version(9000),
                                           version(200'000)};
        // Given out of order; v2's save failed; v4 came 100 s before its entry.
        const QList<AnalyticsEntry> entries{entry("v3", 9004), entry("v1", 1003),
                                            entry("late", 300'000)};
        const auto found = VersionUsage::match(versions, entries);
        QCOMPARE(found.size(), 4);
        QCOMPARE(found[0]->id, QString("v1"));
        QVERIFY(!found[1]);
        QCOMPARE(found[2]->id, QString("v3"));
        QVERIFY(!found[3]);
        // Versions made in the same millisecond: the entry goes to the last of them.
        const auto same = VersionUsage::match({version(7), version(7)}, {entry("x", 9)});
        QVERIFY(!same[0]);
        QCOMPARE(same[1]->id, QString("x"));
        QVERIFY(VersionUsage::match({}, entries).isEmpty());
        QCOMPARE(VersionUsage::match(versions, {}).size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestVersionCompare)
#include "tst_versioncompare.moc"

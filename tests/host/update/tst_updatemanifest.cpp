/*
 * Feeds version strings and manifest texts to the two parsers and compares what comes back, with
 * no network, files or display involved. Functions ending in _data fill tables whose rows Qt Test
 * hands one at a time to the slot of the same name. Manifests are read for linux-x86_64, so a row
 * yields either that platform's values or an Error whose message contains a given phrase.
 */
#include "host/error.h"
#include "host/update/semanticversion.h"
#include "host/update/updatemanifest.h"

#include <QTest>

using namespace quilltide;

namespace {

// JSON written with single quotes, to keep the table readable.
QByteArray json(const char *text) {
    // Swaps each single quote, even one inside a value, so the texts below cannot hold an
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestUpdateManifest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionOrder_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << "0.2.0"
                               << "0.2.1";
        QTest::newRow("minor beats patch") << "0.2.9"
                                           << "0.3.0";
        // Compared as text, 0.10.0 would come first because '1' sorts before '9'; as numbers, 9 is
        // below 10.
        QTest::newRow("numeric, not text") << "0.9.0"
                                           << "0.10.0";
        QTest::newRow("pre-release below release") << "1.0.0-rc.1"
                                                   << "1.0.0";
        QTest::newRow("alpha below beta") << "1.0.0-alpha"
                                          << "1.0.0-beta";
        // The identifiers agree up to alpha, so the version with more of them is the higher one.
        QTest::newRow("shorter pre-release first") << "1.0.0-alpha"
                                                   << "1.0.0-alpha.1";
        QTest::newRow("numeric identifiers numerically") << "1.0.0-beta.2"
                                                         << "1.0.0-beta.11";
        QTest::newRow("numeric below text") << "1.0.0-1"
                                            << "1.0.0-alpha";
        // One or several leading v's are dropped, leaving 0.2.0 and 0.2.1 to compare.
        QTest::newRow("v prefix") << "v0.2.0"
                                  << "vv0.2.1";
    }

    void versionOrder() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto low = SemanticVersion::parse(lower);
        const auto high = SemanticVersion::parse(higher);
        QVERIFY(low && high);
        QVERIFY(*low < *high);
        // Asking both ways round catches a comparison that answers true for both orders.
        QVERIFY(!(*high < *low));
        QVERIFY(!(*low == *high));
    }

    void versionForms() {
        QCOMPARE(SemanticVersion::parse(QStringLiteral("v1.2.3"))->toString(),
                 QStringLiteral("1.2.3"));
        // Build metadata after the plus sign takes no part in equality.
        QVERIFY(*SemanticVersion::parse(QStringLiteral("1.2.3+build.7")) ==
                *SemanticVersion::parse(QStringLiteral("1.2.3")));
        // Covers too few and too many parts, leading zeros in the core and in a pre-release
        // number, a dangling hyphen and words. The string doubles as the failure message.
        for (const char *bad :
             {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "latest", "1.2.x"})
            QVERIFY2(!SemanticVersion::parse(QString::fromLatin1(bad)), bad);
    }

    void readsManifests_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("version"); // empty: must fail
        // Holds the expected address when the row has a version, otherwise a phrase the error
        // message must contain.
        QTest::addColumn<QString>("urlOrFailure");

        // Closes just its own object; the row below adds the two braces that end platforms and the
        // root.
        const QByteArray entry =
            json("{'url':'https://releases.example/q.tar.gz','signature':'c2ln'}");
        QTest::newRow("platforms") << (json("{'version':'0.3.0','notes':'New','pub_date':'2026-12-"
                                            "01T10:00:00Z','platforms':{'darwin-x86_64':{'url':'"
                                            "https://x/mac','signature':'bWFj'},'linux-x86_64':") +
                                       entry + "}}")
                                   << "0.3.0"
                                   << "https://releases.example/q.tar.gz";
        // Without platforms, url and signature are taken from the root, and name stands in for
        // version with its v removed.
        QTest::newRow("top level, name, v")
            << QByteArray(json("{'name':'v0.3.0','url':'https://r.example/a','signature':'eA=='}"))
            << "0.3.0"
            << "https://r.example/a";
        QTest::newRow("version wins over name")
            << QByteArray(json("{'version':'1.0.0','name':'v9.9.9','url':'https://r.example/"
                               "a','signature':'eA=='}"))
            << "1.0.0"
            << "https://r.example/a";
        QTest::newRow("missing platform")
            << QByteArray(json("{'version':'0.3.0','platforms':{'darwin-x86_64':{'url':'https://x/"
                               "mac','signature':'bWFj'}}}"))
            << ""
            << "no entry for linux-x86_64";
        QTest::newRow("entry without signature")
            << QByteArray(
                   json("{'version':'0.3.0','platforms':{'linux-x86_64':{'url':'https://x/l'}}}"))
            << ""
            << "no \"signature\" for linux-x86_64";
        QTest::newRow("plain HTTP archive")
            << QByteArray(json("{'version':'0.3.0','url':'http://r.example/a','signature':'eA=='}"))
            << ""
            << "not an HTTPS URL";
        QTest::newRow("no version")
            << QByteArray(json("{'url':'https://r.example/a','signature':'eA=='}")) << ""
            << "no version";
        QTest::newRow("bad version")
            << QByteArray(json("{'version':'soon','url':'https://r.example/a','signature':'eA=='}"))
            << ""
            << "not a semantic version";
        QTest::newRow("version not text")
            << QByteArray(json("{'version':3,'url':'https://r.example/a','signature':'eA=='}"))
            << ""
            << "is not text";
        QTest::newRow("not JSON") << QByteArray("<html>") << ""
                                  << "not a JSON object";
        // Valid JSON, yet refused with the same words as HTML, because the root has to be an
        // object.
        QTest::newRow("array") << QByteArray("[]") << ""
                               << "not a JSON object";
    }

    void readsManifests() {
        QFETCH(QByteArray, json);
        QFETCH(QString, version);
        QFETCH(QString, urlOrFailure);
        try {
            const UpdateManifest manifest =
                UpdateManifest::parse(json, QStringLiteral("linux-x86_64"));
            // Reached when parse did not throw, so a row that expects failure ends here.
            QVERIFY2(!version.isEmpty(), "parsed, but should not have");
            QCOMPARE(manifest.version().toString(), version);
            QCOMPARE(manifest.url().toString(), urlOrFailure);
            QVERIFY(!manifest.signature().isEmpty());
        } catch (const Error &error) {
            // A row with a version fails here whatever the message says, and prints why parse
            // threw.
            QVERIFY2(version.isEmpty() && error.message().contains(urlOrFailure),
                     qPrintable(error.message()));
        }
    }

    void optionalMembers() {
        // The doubled backslash leaves a JSON escape in the text, which parsing turns into the
        // real line break compared below.
        const UpdateManifest full = UpdateManifest::parse(
            json("{'version':'0.3.0','notes':'Line 1\\nLine "
                 "2','pub_date':'2026-12-01T10:00:00Z','url':'https://r/a','signature':'eA=='}"),
            QStringLiteral("linux-x86_64"));
        QCOMPARE(full.notes(), std::optional<QString>(QStringLiteral("Line 1\nLine 2")));
        QCOMPARE(full.publishedAt(),
                 std::optional<QString>(QStringLiteral("2026-12-01T10:00:00Z")));
        const UpdateManifest bare = UpdateManifest::parse(
            json("{'version':'0.3.0','url':'https://r/a','signature':'eA=='}"),
            QStringLiteral("linux-x86_64"));
        // Absent members come back as empty optionals rather than empty strings, so missing and
        // blank stay distinct.
        QVERIFY(!bare.notes() && !bare.publishedAt());
    }
};

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "tst_updatemanifest.moc"

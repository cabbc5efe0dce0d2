/*
 * Runs the minisign command-line tool to make keys and signatures, then feeds them to the
 * program's own parser and verifier, so the two sides check each other. The key pairs come first,
 * in initTestCase(), and later tests find them by name in one shared temporary directory. A
 * signature travels as a Base64 text of the whole signature file. The tests decode it, damage one
 * part, encode it again and compare the error text with the one expected for that damage. The
 * archive and signature files are overwritten by each signing test, so none may rely on what an
 * earlier one left.
 */
#include "host/error.h"
#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"
#include "host/update/minisignverifier.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quilltide;

// Signatures made by the real minisign tool, checked by our libsodium verifier.
class TestUpdateSignature : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Waits at most 30 seconds. A tool that cannot be started, hangs or exits with an error ends
    // the whole run through qFatal, because without keys or signatures the later results would
    // mean nothing.
    static QByteArray minisign(const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("minisign"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("minisign %s failed: %s", qPrintable(arguments.join(u' ')),
                   process.readAllStandardError().constData());
        return process.readAllStandardOutput();
    }

    // QVERIFY returns from this helper only, so after a failed open the caller still goes on, with
    // the failure already recorded. The file is closed on return, which puts the bytes on disk
    // before minisign or the verifier reads them.
    static void write(const QString &file, const QByteArray &bytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // An unreadable file gives an empty array, so a missing file shows up as a failed comparison
    // or parse in the caller.
    static QByteArray read(const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The Base64 form a manifest carries.
    QByteArray sign(const QString &key, bool legacy,
                    const QString &trusted = QStringLiteral("timestamp:1 file:update.tar.gz")) {
        QStringList arguments = {QStringLiteral("-S"),
                                 QStringLiteral("-s"),
                                 path(key + QStringLiteral(".key")),
                                 QStringLiteral("-m"),
                                 path(QStringLiteral("update.tar.gz")),
                                 QStringLiteral("-x"),
                                 path(QStringLiteral("update.minisig")),
                                 QStringLiteral("-t"),
                                 trusted};
        // With -l the tool signs the file's bytes directly; without it, it signs a hash of them.
        if (legacy)
            arguments << QStringLiteral("-l");
        minisign(arguments);
        return read(path(QStringLiteral("update.minisig"))).toBase64();
    }

    MinisignPublicKey key() const {
        return MinisignPublicKey::fromBase64KeyFile(
            read(path(QStringLiteral("release.pub"))).toBase64());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // -W leaves the secret key without a password; otherwise the tool would ask for one and
        // wait.
        for (const QString &name : {QStringLiteral("release"), QStringLiteral("other")})
            minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                      path(name + QStringLiteral(".pub")), QStringLiteral("-s"),
                      path(name + QStringLiteral(".key"))});
        // 152 Base64 characters are 38 groups of four, which stand for 112 to 114 bytes: a comment
        // line and a key line.
        QCOMPARE(read(path(QStringLiteral("release.pub"))).toBase64().size(), 152);
    }

    void verifies_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("tamper");  // what is changed after signing
        QTest::addColumn<QString>("failure"); // empty: must verify

        // Five rows for each of the two signature forms, so ten in all.
        for (const bool legacy : {false, true}) {
            const char *form = legacy ? "legacy" : "prehashed";
            QTest::addRow("%s: good", form) << legacy << "release"
                                            << ""
                                            << "";
            // Signed with other.key, while key() reads release.pub in each row, so the key IDs
            // differ.
            QTest::addRow("%s: another key", form) << legacy << "other"
                                                   << ""
                                                   << "signed with a different key";
            QTest::addRow("%s: archive changed", form) << legacy << "release"
                                                       << "archive"
                                                       << "does not match";
            QTest::addRow("%s: trusted comment changed", form) << legacy << "release"
                                                               << "comment"
                                                               << "trusted comment";
            QTest::addRow("%s: signature bytes changed", form) << legacy << "release"
                                                               << "signature"
                                                               << "does not match";
        }
    }

    void verifies() {
        QFETCH(bool, legacy);
        QFETCH(QString, signer);
        QFETCH(QString, tamper);
        QFETCH(QString, failure);
        // 300 KiB of varying bytes. For example, index 1 gives 7919 >> 3 = 989, whose low byte is
        // 0xDD.
        QByteArray archive(300 * 1024, '\0');
        for (qsizetype i = 0; i < archive.size(); ++i)
            archive[i] = char((i * 7919) >> 3);
        write(path(QStringLiteral("update.tar.gz")), archive);
        QByteArray text = QByteArray::fromBase64(sign(signer, legacy));
        if (tamper == QLatin1String("archive")) {
            // One bit in the middle, at index 153600, changes after signing. The array is changed
            // along with the file, since verifyData() below must see the same bytes.
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 1);
            write(path(QStringLiteral("update.tar.gz")), archive);
        } else if (tamper == QLatin1String("comment")) {
            // Relies on the default trusted comment of sign(). The archive and its signature stay
            // intact, so just the second signature, which covers the comment, can notice.
            text.replace("timestamp:1", "timestamp:2");
        } else if (tamper == QLatin1String("signature")) {
            QList<QByteArray> lines = text.split('\n');
            QByteArray block = QByteArray::fromBase64(lines[1]);
            // The decoded line holds two algorithm bytes, eight key ID bytes and 64 signature
            // bytes. Index 20 is therefore inside the signature, and the block still parses with
            // the right key ID.
            block[20] = char(block[20] ^ 0x40);
            lines[1] = block.toBase64();
            text = lines.join('\n');
        }
        const MinisignSignature signature = MinisignSignature::fromBase64(text.toBase64());
        // Each row must parse, even a tampered one: the damage is for the verifier to find, not
        // the parser.
        QCOMPARE(signature.algorithm(), legacy ? MinisignSignature::Algorithm::Legacy
                                               : MinisignSignature::Algorithm::Prehashed);
        try {
            MinisignVerifier::verifyFile(path(QStringLiteral("update.tar.gz")), signature, key());
            QVERIFY2(failure.isEmpty(), "verified, but should not have");
        } catch (const Error &error) {
            // The emptiness check is needed because contains() is true for an empty text, so an
            // error in a "good" row would otherwise pass.
            QVERIFY2(!failure.isEmpty() && error.message().contains(failure),
                     qPrintable(error.message()));
        }
        // The in-memory form agrees with the file form.
        bool memoryOk = true;
        try {
            MinisignVerifier::verifyData(archive, signature, key());
        } catch (const Error &) {
            memoryOk = false;
        }
        QCOMPARE(memoryOk, failure.isEmpty());
    }

    void refusesMalformedSignatures_data() {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<QString>("failure");
        write(path(QStringLiteral("update.tar.gz")), "data");
        const QByteArray good = QByteArray::fromBase64(sign(QStringLiteral("release"), false));
        // Index 0 is the untrusted comment, 1 the signature block, 2 the trusted comment and 3 the
        // signature over it. The rows below rebuild the file from these.
        QList<QByteArray> lines = good.split('\n');
        QTest::newRow("missing") << QByteArray() << "no signature";
        QTest::newRow("not Base64") << QByteArray("not*base64!") << "not Base64";
        QTest::newRow("not a signature file") << QByteArray("hello").toBase64() << "malformed";
        QTest::newRow("no trusted comment")
            << (lines[0] + '\n' + lines[1] + '\n').toBase64() << "malformed";
        // 40 Base64 characters decode to 30 bytes, where a full block has 74.
        QTest::newRow("short signature line")
            << (lines[0] + '\n' + lines[1].left(40) + '\n' + lines[2] + '\n' + lines[3]).toBase64()
            << "malformed";
        QByteArray unknown = QByteArray::fromBase64(lines[1]);
        // Turns the prehashed form's mark "ED" into "EX" and leaves the length right, so the
        // algorithm is all there is to refuse.
        unknown[1] = 'X';
        QTest::newRow("unknown algorithm")
            << (lines[0] + '\n' + unknown.toBase64() + '\n' + lines[2] + '\n' + lines[3]).toBase64()
            << "unknown algorithm";
    }

    void refusesMalformedSignatures() {
        QFETCH(QByteArray, base64);
        QFETCH(QString, failure);
        try {
            MinisignSignature::fromBase64(base64);
            QFAIL("parsed");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
    }

    void refusesMalformedKeys() {
        // The first is not Base64 at all. The second has the right two lines, but its key line
        // decodes to just the two bytes "Ed", with no key ID or key after them. The third is
        // empty.
        for (const QByteArray &bad :
             {QByteArray("????"), QByteArray("untrusted comment: x\nRWQ=\n").toBase64(),
              QByteArray()}) {
            QVERIFY_THROWS_EXCEPTION(Error, MinisignPublicKey::fromBase64KeyFile(bad));
        }
        // The bare key line (as `minisign -P` takes it) is the same key.
        const QByteArray keyLine = read(path(QStringLiteral("release.pub"))).split('\n').at(1);
        QCOMPARE(MinisignPublicKey::fromKeyFileText(keyLine).keyId(), key().keyId());
    }
};

// Needs no display, as it sets up a QCoreApplication. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"

/*
 * Checks what an install leaves on disk when it succeeds, is taken back or is refused. One archive
 * and two minisign key pairs are made once, and the installed bundle is rebuilt before each test
 * so that its program prints "old" while the archive's prints "new". A test signs the archive with
 * a chosen key and comment and passes both to the installer. It then starts the installed program
 * to learn which bundle is in place, and lists the folder around it to find leftovers. The tar and
 * minisign commands must be on the PATH.
 */
#include "host/error.h"
#include "host/update/elevatedinstall.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quilltide;

// The helper's side of an install with administrator rights, in process: archives signed
// with minisign by a key made for the test.
class TestElevatedInstall : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_publicKey;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString installed() const { return path(QStringLiteral("apps/quilltide")); }

    // Ends the whole test program through qFatal on a timeout or a non-zero exit code, since the
    // tests mean nothing without the archive, keys and signatures made here. A command that cannot
    // start ends the same way, because waitForFinished then returns false.
    static void run(const QString &command, const QStringList &arguments, const QString &in = {}) {
        QProcess process;
        if (!in.isEmpty())
            process.setWorkingDirectory(in);
        process.start(command, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("%s failed: %s", qPrintable(command),
                   process.readAllStandardError().constData());
    }

    static QByteArray read(const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Both the released and the installed bundle come from here with the same stamp, version 0.3.0
    // included. The printed word is therefore what tells them apart, not the stamp.
    static void writeBundle(const QString &bundle, const char *word) {
        QDir().mkpath(bundle + QStringLiteral("/bin"));
        QDir().mkpath(bundle + QStringLiteral("/share/quilltide"));
        QFile program(bundle + QStringLiteral("/bin/quilltide"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(QByteArray("#!/bin/sh\necho ") + word + '\n');
        program.close();
        // The execute bit lets QProcess start the script directly, and tar records it, so the
        // unpacked program can be started too.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile stamp(bundle + QStringLiteral("/share/quilltide/bundle"));
        QVERIFY(stamp.open(QIODevice::WriteOnly));
        // The contents are paths relative to the bundle folder and name folders as well as the
        // program. Change this list together with the files written above.
        stamp.write(R"({"id":"com.quilltide.des","version":"0.3.0",)"
                    R"("contents":["bin","bin/quilltide","share","share/quilltide"]})");
    }

    // Signs q.tar.gz, so initTestCase must have packed it already. The comment becomes minisign's
    // trusted comment, which the signature covers; that is how a test binds a version to the
    // archive. Each call reuses one output file and returns its whole text in Base64.
    QByteArray signature(const QString &key, const QString &comment) {
        const QString out = path(QStringLiteral("sig.minisig"));
        QFile::remove(out);
        run(QStringLiteral("minisign"), {QStringLiteral("-S"), QStringLiteral("-s"), key,
                                         QStringLiteral("-m"), path(QStringLiteral("q.tar.gz")),
                                         QStringLiteral("-x"), out, QStringLiteral("-t"), comment});
        return read(out).toBase64();
    }

    // A program that is missing or cannot start yields empty output, which equals neither "old\n"
    // nor "new\n", so the comparison in the caller fails.
    QByteArray runInstalled() const {
        QProcess process;
        process.start(installed() + QStringLiteral("/bin/quilltide"), {});
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    }

    // Hidden entries are listed too, so a staging or backup folder with a leading dot would also
    // be noticed. A tidy result is the single name "quilltide".
    QStringList besideTheBundle() const {
        return QDir(path(QStringLiteral("apps")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    ElevatedInstall::Options options(bool starts = true) const {
        ElevatedInstall::Options options;
        options.bundleFolder = installed();
        options.productId = QStringLiteral("com.quilltide.des");
        options.publicKey = m_publicKey;
        options.installedVersion = QStringLiteral("0.2.0");
        // Stands in for starting the new program and asking its version. It agrees to 0.3.0 unless
        // starts is false, which plays a release that does not run. The flag is captured by value
        // because the callback outlives this function.
        options.answersVersion = [starts](const QString &, const QString &version) {
            return starts && version == QLatin1String("0.3.0");
        };
        return options;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        writeBundle(path(QStringLiteral("release/quilltide-0.3.0-linux-x86_64")), "new");
        // tar runs inside the release folder so that the archive's paths begin with
        // quilltide-0.3.0-linux-x86_64 and not with the temporary folder. The -W given to minisign
        // below makes keys without a password, so signing never waits for input.
        run(QStringLiteral("tar"),
            {QStringLiteral("-czf"), path(QStringLiteral("q.tar.gz")),
             QStringLiteral("quilltide-0.3.0-linux-x86_64")},
            path(QStringLiteral("release")));
        for (const QString &name : {QStringLiteral("release"), QStringLiteral("other")})
            run(QStringLiteral("minisign"),
                {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                 path(name + QStringLiteral(".pub")), QStringLiteral("-s"),
                 path(name + QStringLiteral(".key"))});
        m_publicKey = read(path(QStringLiteral("release.pub"))).toBase64();
    }

    // Qt Test calls this before every data row as well, so a bundle replaced by one test cannot
    // reach the next.
    void init() {
        QDir(path(QStringLiteral("apps"))).removeRecursively();
        writeBundle(installed(), "old");
    }

    void installsFromItsOwnCopy() {
        ElevatedInstall::run(
            options(), path(QStringLiteral("q.tar.gz")),
            signature(path(QStringLiteral("release.key")), QStringLiteral("quilltide 0.3.0")),
            QStringLiteral("0.3.0"));
        QCOMPARE(runInstalled(), QByteArray("new\n"));
        QCOMPARE(besideTheBundle(), QStringList{QStringLiteral("quilltide")});
    }

    // The signature and version are good here, so the install gets as far as asking the new
    // program. The old bundle must then be back in place with nothing left beside it.
    void newVersionThatDoesNotStartIsTakenBack() {
        try {
            ElevatedInstall::run(
                options(false), path(QStringLiteral("q.tar.gz")),
                signature(path(QStringLiteral("release.key")), QStringLiteral("quilltide 0.3.0")),
                QStringLiteral("0.3.0"));
            QFAIL("kept a version that does not start");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(QStringLiteral("did not start")),
                     qPrintable(error.message()));
        }
        QCOMPARE(runInstalled(), QByteArray("old\n"));
        QCOMPARE(besideTheBundle(), QStringList{QStringLiteral("quilltide")});
    }

    // Each row spoils one condition and names a part of the expected message, so a refusal for
    // another reason fails the test. In the second row 0.2.1 is newer than the installed 0.2.0 and
    // is still refused, because the caller asked for 0.3.0.
    void refusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("failure");
        QTest::newRow("not newer") << "release"
                                   << "quilltide 0.2.0"
                                   << "0.2.0" << false << "not newer";
        QTest::newRow("older archive under a newer number")
            << "release"
            << "quilltide 0.2.1"
            << "0.3.0" << false << "signed as version 0.2.1";
        QTest::newRow("another key") << "other"
                                     << "quilltide 0.3.0"
                                     << "0.3.0" << false << "different key";
        QTest::newRow("archive named through a link")
            << "release"
            << "quilltide 0.3.0"
            << "0.3.0" << true << "Cannot read the update";
    }

    void refusals() {
        QFETCH(QString, key);
        QFETCH(QString, comment);
        QFETCH(QString, version);
        QFETCH(bool, throughLink);
        QFETCH(QString, failure);
        QString archive = path(QStringLiteral("q.tar.gz"));
        if (throughLink) {
            const QString link = path(QStringLiteral("link.tar.gz"));
            // QFile::link does not overwrite, so an earlier link is removed first. Removing it
            // leaves the archive it points to untouched.
            QFile::remove(link);
            QVERIFY(QFile::link(archive, link));
            archive = link;
        }
        try {
            ElevatedInstall::run(options(), archive,
                                 signature(path(key + QStringLiteral(".key")), comment), version);
            QFAIL("installed");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
        QCOMPARE(runInstalled(), QByteArray("old\n"));
        QCOMPARE(besideTheBundle(), QStringList{QStringLiteral("quilltide")});
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestElevatedInstall)
#include "tst_elevatedinstall.moc"

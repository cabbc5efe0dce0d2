/*
 * Drives the updater from manifest to installed bundle over real TLS connections on the local
 * machine. The archive, keys, signatures and certificate are made once, while the server and the
 * installed bundle are new for each test. A test queues scripted responses, waits for the
 * updater's task and then judges by effects: the word the installed program prints, the events
 * reported and the requests the server saw. Many tests build the update description themselves and
 * so start at the download, without a manifest. The tar and minisign commands must be on the PATH.
 */
#include "awaittask.h"
#include "host/error.h"
#include "host/http/qthttpservice.h"
#include "host/update/releaseupdater.h"
#include "loopbackhttpserver.h"
#include "testcertificate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quilltide;
using namespace quilltide::test;

// The updater against a loopback HTTPS release host, with archives signed by minisign.
class TestReleaseUpdater : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Optional because it is generated in initTestCase and not at construction. It is kept for the
    // whole run, since each new server takes its TLS configuration from it.
    std::optional<TestCertificate> m_certificate;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<QtHttpService> m_http;
    QByteArray m_archive;
    QByteArray m_signature;      // Base64 of the .minisig text
    QByteArray m_otherSignature; // the same archive signed by a key the build does not know
    QByteArray m_olderSignature; // signed for 0.2.1, served as 0.3.0
    QByteArray m_publicKey;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString program() const { return path(QStringLiteral("apps/quilltide/bin/quilltide")); }

    // A timeout, a failed start or a non-zero exit code ends the whole test program, because later
    // tests depend on the files these commands make.
    static void run(const QString &command, const QStringList &arguments, const QString &in = {}) {
        QProcess process;
        if (!in.isEmpty())
            process.setWorkingDirectory(in);
        process.start(command, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("%s failed: %s", qPrintable(command),
                   process.readAllStandardError().constData());
    }

    // Returns empty bytes when the file cannot be opened, which includes folders; the listing in
    // installPrefixIsToldAndLeftAlone depends on that.
    static QByteArray read(const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    static void writeProgram(const QString &file, const char *word) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("#!/bin/sh\necho ") + word + '\n');
        out.close();
        // Set after closing, when the script is fully written. Without the execute bit
        // runInstalled could not start it, and tar passes the bit on to the unpacked copy.
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QByteArray runInstalled() const {
        QProcess process;
        process.start(program(), {});
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    }

    // Writes the same stamp for the released and the installed bundle, so its version does not
    // show whether an update took place. Tests look at the program's output instead.
    static void writeStamp(const QString &bundle) {
        QDir().mkpath(bundle + QStringLiteral("/share/quilltide"));
        QFile out(bundle + QStringLiteral("/share/quilltide/bundle"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"id":"com.quilltide.des","version":"0.3.0",)"
                  R"("contents":["bin","bin/quilltide","share","share/quilltide"]})");
    }

    void sign(const QString &key, const QString &archive, const QString &signature,
              const QString &comment) {
        run(QStringLiteral("minisign"),
            {QStringLiteral("-S"), QStringLiteral("-s"), key, QStringLiteral("-m"), archive,
             QStringLiteral("-x"), signature, QStringLiteral("-t"), comment});
    }

    // With no endpoints given, the current server's /latest.json is used, so init must have run.
    // The default cap is 64 MiB, or 67108864 bytes, far above the size of the test archive. The
    // service behind m_http is shared by all updaters made here.
    ReleaseUpdater updater(QList<QUrl> endpoints = {}, qint64 cap = 64 * 1024 * 1024) {
        UpdaterConfig config;
        config.endpoints = endpoints.isEmpty()
                               ? QList<QUrl>{m_server->url(QStringLiteral("/latest.json"))}
                               : endpoints;
        config.publicKey = m_publicKey;
        config.platform = QStringLiteral("linux-x86_64");
        config.currentVersion = QStringLiteral("0.2.0");
        config.maxArchiveSize = cap;
        BundleInstaller::Options install;
        // Points the installer at the test's own program instead of the running test binary, and
        // the line below at an empty folder instead of the system's dpkg data. A real installation
        // on the machine therefore plays no part.
        install.executablePath = program();
        install.dpkgInfoDir = path(QStringLiteral("dpkg-info"));
        return ReleaseUpdater(*m_http, config, BundleInstaller(install));
    }

    // Builds the JSON by hand: the last two braces close "platforms" and the whole object, while
    // the entry brings its own. The archive address carries the current server's port, so a
    // manifest must be made after init and cannot be reused across tests.
    ScriptedResponse manifest(const QByteArray &version,
                              const QByteArray &platform = "linux-x86_64") const {
        const QByteArray entry = "{\"url\":\"" +
                                 m_server->url(QStringLiteral("/q.tar.gz")).toEncoded() +
                                 "\",\"signature\":\"" + m_signature + "\"}";
        ScriptedResponse response;
        response.framing = ScriptedResponse::Framing::ContentLength;
        response.chunks = {{"{\"version\":\"" + version +
                            "\",\"notes\":\"Fixes\",\"pub_date\":\"2026-12-01T10:00:00Z\","
                            "\"platforms\":{\"" +
                            platform + "\":" + entry + "}}"}};
        return response;
    }

    // Describes the update as a successful check would, so download tests can vary the signature
    // or address without serving a manifest. Both addresses name the same server, which is the
    // normal case that the address tests then break.
    UpdateInfo update(const QByteArray &signature) const {
        UpdateInfo info;
        info.currentVersion = QStringLiteral("0.2.0");
        info.version = QStringLiteral("0.3.0");
        info.downloadUrl = m_server->url(QStringLiteral("/q.tar.gz")).toString();
        info.signature = QString::fromLatin1(signature);
        info.manifestUrl = m_server->url(QStringLiteral("/latest.json")).toString();
        return info;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_certificate = TestCertificate::generate();
        // Only this service trusts the test's certificate.
        m_http = std::make_unique<QtHttpService>([](const QUrl &url) -> std::optional<QString> {
            if (url.scheme() == QLatin1String("https") && url.host() == QLatin1String("127.0.0.1"))
                return std::nullopt;
            return QStringLiteral("URL not allowed: %1").arg(url.toString());
        });
        m_http->trustCertificates({m_certificate->certificate()});

        // A bundle as the release host would publish it.
        writeProgram(path(QStringLiteral("release/quilltide-0.3.0-linux-x86_64/bin/quilltide")),
                     "new");
        writeStamp(path(QStringLiteral("release/quilltide-0.3.0-linux-x86_64")));
        // Packed from inside the release folder so that paths in the archive begin with the
        // bundle's own name. This has to come before signing, since minisign signs these exact
        // bytes.
        run(QStringLiteral("tar"),
            {QStringLiteral("-czf"), path(QStringLiteral("q.tar.gz")),
             QStringLiteral("quilltide-0.3.0-linux-x86_64")},
            path(QStringLiteral("release")));
        m_archive = read(path(QStringLiteral("q.tar.gz")));
        // Both keys sign the same archive with the same comment. The two signatures thus differ by
        // key alone, and the public key kept below belongs to "release".
        for (const QString &name : {QStringLiteral("release"), QStringLiteral("other")}) {
            run(QStringLiteral("minisign"),
                {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                 path(name + QStringLiteral(".pub")), QStringLiteral("-s"),
                 path(name + QStringLiteral(".key"))});
            sign(path(name + QStringLiteral(".key")), path(QStringLiteral("q.tar.gz")),
                 path(name + QStringLiteral(".minisig")), QStringLiteral("quilltide 0.3.0"));
        }
        // The same archive, signed as the release it really was: an older one.
        sign(path(QStringLiteral("release.key")), path(QStringLiteral("q.tar.gz")),
             path(QStringLiteral("older.minisig")), QStringLiteral("quilltide 0.2.1"));
        m_olderSignature = read(path(QStringLiteral("older.minisig"))).toBase64();
        m_signature = read(path(QStringLiteral("release.minisig"))).toBase64();
        m_otherSignature = read(path(QStringLiteral("other.minisig"))).toBase64();
        m_publicKey = read(path(QStringLiteral("release.pub"))).toBase64();
        // Left empty, so no package list in it claims the installed program.
        QDir().mkpath(path(QStringLiteral("dpkg-info")));
    }

    // A new server starts with no queued responses and no recorded requests, which lets tests
    // compare request counts with 0 or 1. Its port can differ from the last one, so addresses must
    // be taken from m_server inside the test. Qt Test calls this before every data row too.
    void init() {
        m_server = std::make_unique<LoopbackHttpServer>();
        m_server->useTls(m_certificate->serverConfiguration());
        QDir(path(QStringLiteral("apps"))).removeRecursively();
        writeProgram(program(), "old");
        writeStamp(path(QStringLiteral("apps/quilltide")));
    }

    // A leading v is dropped from the version offered. Pre-releases sort below their release, so
    // 0.2.0-rc.1 is older than the current 0.2.0 and is not offered, while 0.3.0-beta.2 is newer
    // and is.
    void checkComparesVersions_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("offered"); // empty: no update
        QTest::newRow("newer") << QByteArray("0.3.0") << "0.3.0";
        QTest::newRow("equal") << QByteArray("0.2.0") << "";
        QTest::newRow("older") << QByteArray("0.1.9") << "";
        QTest::newRow("v prefix") << QByteArray("v0.3.0") << "0.3.0";
        QTest::newRow("v prefix, equal") << QByteArray("v0.2.0") << "";
        QTest::newRow("pre-release of this version") << QByteArray("0.2.0-rc.1") << "";
        QTest::newRow("pre-release of the next") << QByteArray("0.3.0-beta.2") << "0.3.0-beta.2";
    }

    void checkComparesVersions() {
        QFETCH(QByteArray, version);
        QFETCH(QString, offered);
        m_server->enqueue(manifest(version));
        // The temporary updater lives until the end of this full expression, so it is still there
        // while await waits for its task.
        const std::optional<UpdateInfo> info = await(updater().check());
        QCOMPARE(info.has_value(), !offered.isEmpty());
        if (info) {
            QCOMPARE(info->version, offered);
            QCOMPARE(info->currentVersion, QStringLiteral("0.2.0"));
            QCOMPARE(info->body, std::optional<QString>(QStringLiteral("Fixes")));
            QCOMPARE(info->date, std::optional<QString>(QStringLiteral("2026-12-01T10:00:00Z")));
        }
        // value(0) gives a default entry when no request arrived, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(m_server->requests().value(0).target, QByteArray("/latest.json"));
    }

    void checkFailures() {
        // A manifest without an entry for linux-x86_64 is an error, not the quiet "no update"
        // result, even though its version is newer.
        m_server->enqueue(manifest("0.3.0", "darwin-x86_64"));
        QVERIFY_THROWS_EXCEPTION(Error, await(updater().check()));
        // A broken first endpoint: the next one answers.
        ScriptedResponse missing;
        missing.status = 404;
        missing.reason = "Not Found";
        // Two responses are queued for the two endpoints: the 404 answers /a and the manifest
        // answers /b. Swapping them would let the first endpoint succeed and leave the fallback
        // untested.
        m_server->enqueue(missing);
        m_server->enqueue(manifest("0.3.0"));
        const auto info = await(updater({m_server->url(QStringLiteral("/a/latest.json")),
                                         m_server->url(QStringLiteral("/b/latest.json"))})
                                    .check());
        QVERIFY(info);
        // Plain HTTP endpoints are never asked.
        QUrl plain = m_server->url(QStringLiteral("/latest.json"));
        plain.setScheme(QStringLiteral("http"));
        // The checks above already reached this server, so the count is compared with a saved
        // value and not with zero.
        const int before = int(m_server->requests().size());
        QVERIFY_THROWS_EXCEPTION(Error, await(updater({plain}).check()));
        QCOMPARE(int(m_server->requests().size()), before);
    }

    void downloadsVerifiesAndInstalls_data() {
        QTest::addColumn<bool>("knownSize");
        QTest::newRow("size announced") << true;
        QTest::newRow("size unknown") << false;
    }

    // The size reaches the updater through a Content-Length header in one row and is unknown with
    // chunked transfer in the other. Both must install and report the same total.
    void downloadsVerifiesAndInstalls() {
        QFETCH(bool, knownSize);
        ScriptedResponse archive = ScriptedResponse::split(m_archive, {10, m_archive.size() / 2});
        archive.framing = knownSize ? ScriptedResponse::Framing::ContentLength
                                    : ScriptedResponse::Framing::Chunked;
        m_server->enqueue(archive);
        QList<DownloadEvent> events;
        ReleaseUpdater service = updater();
        await(service.downloadAndInstall(update(m_signature),
                                         [&](const DownloadEvent &event) { events << event; }));
        QCOMPARE(runInstalled(), QByteArray("new\n"));

        // Three events are the least that can hold a start, one piece of progress and the finish.
        // The check also guards first() and last() below, which must not be called on an empty
        // list.
        QVERIFY(events.size() >= 3);
        QCOMPARE(events.first().kind, DownloadEvent::Kind::Started);
        QCOMPARE(events.first().contentLength,
                 knownSize ? std::optional<qint64>(m_archive.size()) : std::optional<qint64>());
        QCOMPARE(events.last().kind, DownloadEvent::Kind::Finished);
        qint64 total = 0;
        // Skips the first and last event: with five events it visits indexes 1, 2 and 3. Their
        // lengths must add up to the archive's size, so no piece may be reported twice or left
        // out.
        for (qsizetype i = 1; i + 1 < events.size(); ++i) {
            QCOMPARE(events.at(i).kind, DownloadEvent::Kind::Progress);
            total += events.at(i).chunkLength;
        }
        QCOMPARE(total, qint64(m_archive.size()));
    }

    void badDownloadsInstallNothing_data() {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("failure");
        QByteArray changed = m_archive;
        // Flips one bit and keeps the length, so neither the size limit nor a short read can
        // explain the refusal. The fifth byte from the end lies in gzip's closing checksum, which
        // leaves the compressed data as it was.
        changed[changed.size() - 5] = char(changed[changed.size() - 5] ^ 0x10);
        QTest::newRow("another key")
            << m_otherSignature << m_archive << qint64(1 << 26) << "different key";
        QTest::newRow("archive changed")
            << m_signature << changed << qint64(1 << 26) << "does not match";
        QTest::newRow("no signature")
            << QByteArray() << m_archive << qint64(1 << 26) << "no signature";
        QTest::newRow("signature not Base64")
            << QByteArray("%%%") << m_archive << qint64(1 << 26) << "not Base64";
        // The cap is one byte below the archive's size, the closest value that must still fail.
        // The other rows use 1 << 26, the same 64 MiB as the default in updater().
        QTest::newRow("too large")
            << m_signature << m_archive << qint64(m_archive.size() - 1) << "larger than allowed";
        // The signature itself is valid and from the right key. What gives it away is the signed
        // comment, which says 0.2.1 while the update claims 0.3.0.
        QTest::newRow("older release under a newer number")
            << m_olderSignature << m_archive << qint64(1 << 26) << "signed as version 0.2.1";
    }

    void badDownloadsInstallNothing() {
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, served);
        QFETCH(qint64, cap);
        QFETCH(QString, failure);
        ScriptedResponse archive = ScriptedResponse::split(served, {});
        // Chunked transfer announces no size, so the row with the low cap can be refused only by
        // counting the bytes as they arrive.
        archive.framing = ScriptedResponse::Framing::Chunked;
        m_server->enqueue(archive);
        ReleaseUpdater service = updater({}, cap);
        try {
            await(service.downloadAndInstall(update(signature), [](const DownloadEvent &) {}));
            QFAIL("installed");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
        QCOMPARE(runInstalled(), QByteArray("old\n"));
        // The listing includes hidden entries, so a partly unpacked bundle or a kept archive
        // beside the installed one would also fail the test.
        QCOMPARE(QDir(path(QStringLiteral("apps")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("quilltide")});
    }

    // The comment must be exactly two words, the product and the version. Extra spaces and a
    // leading v are tolerated, but a third word, a missing version or a pre-release suffix that
    // the manifest lacks is not.
    void signedVersionMustBeTheManifestsVersion_data() {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << QByteArray("quilltide 0.3.0") << "0.3.0" << true;
        QTest::newRow("spaces around") << QByteArray(" quilltide  0.3.0 ") << "0.3.0" << true;
        QTest::newRow("v prefix") << QByteArray("quilltide v0.3.0") << "0.3.0" << true;
        QTest::newRow("pre-release") << QByteArray("quilltide 1.0.0-rc.1") << "1.0.0-rc.1" << true;
        QTest::newRow("older") << QByteArray("quilltide 0.2.1") << "0.3.0" << false;
        QTest::newRow("newer") << QByteArray("quilltide 0.4.0") << "0.3.0" << false;
        QTest::newRow("pre-release of it")
            << QByteArray("quilltide 0.3.0-rc.1") << "0.3.0" << false;
        // The form minisign writes when no comment is given. It names no product and no version,
        // so an archive signed without -t is refused.
        QTest::newRow("minisign's default")
            << QByteArray("timestamp:1765000000\tfile:q.tar.gz\thashed") << "0.3.0" << false;
        QTest::newRow("another product") << QByteArray("otherapp 0.3.0") << "0.3.0" << false;
        QTest::newRow("more words") << QByteArray("quilltide 0.3.0 0.2.0") << "0.3.0" << false;
        QTest::newRow("no version") << QByteArray("quilltide") << "0.3.0" << false;
        QTest::newRow("empty") << QByteArray() << "0.3.0" << false;
    }

    void signedVersionMustBeTheManifestsVersion() {
        QFETCH(QByteArray, comment);
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        bool passed = true;
        try {
            // Called directly as a static method, so these rows need no download. Any Error counts
            // as a refusal, whatever its message says.
            ReleaseUpdater::checkSignedVersion(comment, version);
        } catch (const Error &) {
            passed = false;
        }
        QCOMPARE(passed, accepted);
    }

    // The archive comes from the release server or not at all: refused before any request.
    void archiveOnlyFromTheReleaseServer_data() {
        // Qt Test fills the rows before init makes the server for them, so the port is not known
        // yet. The placeholder is replaced in the test itself.
        QTest::addColumn<QString>("archiveUrl"); // %1: the server's port
        QTest::newRow("other host name") << "https://localhost:%1/q.tar.gz";
        QTest::newRow("other port") << "https://127.0.0.1:1/q.tar.gz";
        QTest::newRow("default port") << "https://127.0.0.1/q.tar.gz";
        QTest::newRow("plain http") << "http://127.0.0.1:%1/q.tar.gz";
        QTest::newRow("vendor API") << "https://api.openai.com/q.tar.gz";
        // Everything before the @ is a user name and password, so the host here is evil.example
        // although the text starts like the server's address. A comparison of text prefixes would
        // be fooled by it.
        QTest::newRow("user info") << "https://127.0.0.1:%1@evil.example/q.tar.gz";
    }

    void archiveOnlyFromTheReleaseServer() {
        QFETCH(QString, archiveUrl);
        UpdateInfo info = update(m_signature);
        // QString::arg warns when there is no placeholder to fill, so rows with a fixed port are
        // used unchanged.
        info.downloadUrl = archiveUrl.contains(QLatin1String("%1"))
                               ? archiveUrl.arg(m_server->port())
                               : archiveUrl;
        ReleaseUpdater service = updater();
        try {
            await(service.downloadAndInstall(info, [](const DownloadEvent &) {}));
            QFAIL("downloaded");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(QLatin1String("not on the release server")) ||
                         error.message().contains(QLatin1String("not an HTTPS")),
                     qPrintable(error.message()));
        }
        // Nothing was queued for this test, and no request may arrive: the address has to be
        // refused before a connection is used.
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(runInstalled(), QByteArray("old\n"));
    }

    void manifestPointingElsewhereFailsTheCheck() {
        ScriptedResponse response = manifest("0.3.0");
        QByteArray body = response.chunks.first().bytes;
        // Keeps the port and path and changes just the host name. localhost usually leads to the
        // same machine, yet it must not count as the same server. Were the text not found, the
        // manifest would stay valid and the test would fail at "offered".
        body.replace(m_server->url(QStringLiteral("/q.tar.gz")).toEncoded(),
                     "https://localhost:" + QByteArray::number(m_server->port()) + "/q.tar.gz");
        response.chunks.first().bytes = body;
        m_server->enqueue(response);
        try {
            await(updater().check());
            QFAIL("offered");
        } catch (const Error &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("The update's address is not on the release server"));
        }
    }

    void redirectAwayFromTheReleaseServerIsNotFollowed() {
        // A second server with the same certificate and the genuine archive. Following the
        // redirect would pass the TLS check, the URL filter and the signature, so a refusal here
        // can come only from the redirect leaving the release server.
        LoopbackHttpServer elsewhere;
        elsewhere.useTls(m_certificate->serverConfiguration());
        elsewhere.enqueue(ScriptedResponse::split(m_archive, {}));
        ScriptedResponse redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = {{"Location", elsewhere.url(QStringLiteral("/q.tar.gz")).toEncoded()}};
        m_server->enqueue(redirect);
        ReleaseUpdater service = updater();
        QVERIFY_THROWS_EXCEPTION(Error, await(service.downloadAndInstall(
                                            update(m_signature), [](const DownloadEvent &) {})));
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(runInstalled(), QByteArray("old\n"));
    }

    // Twelve bytes come in three small pieces and the rest is marked -1, so the download cannot
    // complete inside the 800 ms window. The updater is built here because updater() has no
    // parameter for that window.
    void tricklingDownloadStalls() {
        ScriptedResponse trickle;
        trickle.framing = ScriptedResponse::Framing::Chunked;
        trickle.chunks = {{m_archive.left(10), 0},
                          {m_archive.mid(10, 1), 200},
                          {m_archive.mid(11, 1), 400},
                          {m_archive.mid(12), -1}};
        m_server->enqueue(trickle);
        // Lowered from 30 s for the test.
        ReleaseUpdater quick(
            *m_http,
            [&] {
                UpdaterConfig c;
                c.endpoints = {m_server->url(QStringLiteral("/latest.json"))};
                c.publicKey = m_publicKey;
                c.platform = QStringLiteral("linux-x86_64");
                c.currentVersion = QStringLiteral("0.2.0");
                c.stallWindow = std::chrono::milliseconds(800);
                return c;
            }(),
            BundleInstaller([&] {
                BundleInstaller::Options install;
                install.executablePath = program();
                install.dpkgInfoDir = path(QStringLiteral("dpkg-info"));
                return install;
            }()));
        try {
            await(quick.downloadAndInstall(update(m_signature), [](const DownloadEvent &) {}));
            QFAIL("installed");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("The download stalled"));
        }
        // Comes after the wait, since letting the held piece go earlier could complete the
        // download that is meant to stall.
        m_server->release();
        QCOMPARE(runInstalled(), QByteArray("old\n"));
    }

    void cancelStopsTheDownload() {
        ScriptedResponse held;
        held.framing = ScriptedResponse::Framing::ContentLength;
        held.chunks = {{m_archive.left(10), 0}, {m_archive.mid(10), -1}};
        m_server->enqueue(held);
        ReleaseUpdater service = updater();
        bool started = false;
        auto task = service.downloadAndInstall(update(m_signature), [&](const DownloadEvent &e) {
            // Waits for the first progress event, so the cancel hits a download that is under way.
            // The flag keeps later pieces from scheduling a second one.
            if (e.kind == DownloadEvent::Kind::Progress && !started) {
                started = true;
                // The zero timer moves the cancel to the next turn of the event loop, after this
                // callback has returned, so the updater is not cancelled from inside its own call.
                // It holds a reference to service, which must outlive the wait below.
                QTimer::singleShot(0, [&service] { service.cancel(); });
            }
        });
        try {
            await(std::move(task));
            QFAIL("installed");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Cancelled"));
        }
        m_server->release();
        QCOMPARE(runInstalled(), QByteArray("old\n"));
    }

    // A prefix made by `cmake --install`, shared with other programs and the user's files: the
    // update is offered with the reason, the archive is never fetched and nothing changes.
    void installPrefixIsToldAndLeftAlone() {
        const QString prefix = path(QStringLiteral("local"));
        // init resets the apps folder but not this one, so it is cleared here. No stamp is written
        // into it, unlike the bundle that init builds.
        QDir(prefix).removeRecursively();
        writeProgram(prefix + QStringLiteral("/bin/quilltide"), "old");
        writeProgram(prefix + QStringLiteral("/bin/othertool"), "other");
        for (const QString &file :
             {QStringLiteral("/share/otherapp/data"), QStringLiteral("/share/keyrings/login"),
              QStringLiteral("/share/com.quilltide.des/quilltide.db")}) {
            QDir().mkpath(QFileInfo(prefix + file).absolutePath());
            QFile out(prefix + file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("keep me");
        }
        // Makes one line for each entry from its path and its contents in hex; folders cannot be
        // read and give an empty part. Added, removed and altered files all change the list.
        // Sorting is needed because QDirIterator promises no order.
        const auto listing = [prefix] {
            QStringList entries;
            QDirIterator it(prefix, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString entry = it.next();
                entries << entry + QLatin1Char(' ') + QString::fromLatin1(read(entry).toHex());
            }
            entries.sort();
            return entries;
        };
        const QStringList before = listing();

        UpdaterConfig config;
        config.endpoints = {m_server->url(QStringLiteral("/latest.json"))};
        config.publicKey = m_publicKey;
        config.platform = QStringLiteral("linux-x86_64");
        config.currentVersion = QStringLiteral("0.2.0");
        BundleInstaller::Options install;
        install.executablePath = prefix + QStringLiteral("/bin/quilltide");
        install.dpkgInfoDir = path(QStringLiteral("dpkg-info"));
        ReleaseUpdater service(*m_http, config, BundleInstaller(install));
        m_server->enqueue(manifest("0.3.0"));
        const std::optional<UpdateInfo> info = await(service.check());
        QVERIFY(info);
        // Checked before the text is dereferenced in the next step. The check succeeds and still
        // offers 0.3.0; the reason travels with the offer instead of replacing it.
        QVERIFY(info->notInstallable);
        QVERIFY2(info->notInstallable->contains(QStringLiteral("the way it was installed")),
                 qPrintable(*info->notInstallable));
        // Passes on the very update that the check returned, so the download must refuse by itself
        // even when a caller ignores the reason.
        QVERIFY_THROWS_EXCEPTION(
            Error, await(service.downloadAndInstall(*info, [](const DownloadEvent &) {})));
        QCOMPARE(m_server->requests().size(), 1); // the manifest only
        QCOMPARE(listing(), before);
    }

    // Differs from a good update in the scheme alone, as host, port and signature stay valid. A
    // valid signature does not make up for plain HTTP, and no request may reach the server.
    void plainHttpArchiveIsNotFetched() {
        UpdateInfo info = update(m_signature);
        info.downloadUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        ReleaseUpdater service = updater();
        QVERIFY_THROWS_EXCEPTION(
            Error, await(service.downloadAndInstall(info, [](const DownloadEvent &) {})));
        QCOMPARE(m_server->requests().size(), 0);
    }
};

// Provides a QCoreApplication, whose event loop the network code and timers need, without asking
// for a display.
QTEST_GUILESS_MAIN(TestReleaseUpdater)
#include "tst_releaseupdater.moc"

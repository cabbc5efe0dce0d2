/*
 * Runs two end-to-end cases: a program installed into a shared prefix must decline to update
 * itself and leave the files alone, and an unpacked bundle must be replaced and restarted once.
 * initTestCase first makes what both share: certificate, signing key, fake browser and stripped
 * binaries. A case then lays out its files, signs and serves a release, starts the program and
 * presses its way to the update dialog. Helpers that assert return to their caller on failure, so
 * the cases ask currentTestFailed before using a result.
 */
#include "atspibus.h"
#include "loopbackhttpserver.h"
#include "testcertificate.h"
#include "xvfbserver.h"

#include "buildconfig.h"
#include "host/update/bundlestamp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>

using namespace quilltide;
using namespace quilltide::test;

// The update road as a user walks it: the real launcher and window under Xvfb, read and
// pressed through the accessibility bus, against a loopback HTTPS release server whose
// archives are signed with a key made for the run.
class TestUpdateRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    // Declared after the work folder, so it is destroyed before that folder is removed.
    AtSpiBus m_atspi;
    // Empty until initTestCase generates it; the server's TLS setup and the program's environment
    // both derive from it.
    std::optional<TestCertificate> m_certificate;
    // Shared by both cases, and so is its request log, which is why each case notes the count
    // before it starts the program.
    LoopbackHttpServer m_server;
    // Base64 of the whole release.pub text, handed to the program through its environment.
    QByteArray m_publicKey;

    QString path(const QString &relative) const { return m_work.filePath(relative); }

    // A file that is missing or cannot be opened reads as empty, which lets a caller poll for one
    // that another process has yet to create.
    static QByteArray read(const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Parent folders are created as needed. The mode is set with chmod after writing, so the umask
    // does not alter it: 0600 stays 0600 and 0755 stays 0755.
    static void write(const QString &file, const QByteArray &bytes, int mode = 0644) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    }

    static void run(const QString &program, const QStringList &arguments,
                    const QString &folder = {}) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(program, arguments);
        // Also false when the program could not be started, so a missing tool is reported here by
        // name, before the exit status is looked at.
        QVERIFY2(process.waitForFinished(60000), qPrintable(program));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(program + QLatin1Char(' ') + arguments.join(u' ') + QLatin1Char('\n') +
                            QString::fromLocal8Bit(process.readAllStandardError())));
    }

    // What `cmake --install` puts where the program needs it, stripped as CPack strips it.
    void layOutProgram(const QString &root) {
        // QFile::copy creates no folders, so these have to exist before the loop below.
        for (const QString &folder :
             {QStringLiteral("bin"), QStringLiteral("lib/quilltide/modules"),
              QStringLiteral("share/applications")})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folder));
        // The sources are the stripped copies made in initTestCase, not the build's own binaries.
        const QList<QPair<QString, QString>> files = {
            {path(QStringLiteral("stripped/quilltide")), QStringLiteral("bin/quilltide")},
            {path(QStringLiteral("stripped/quilltide-window.so")),
             QStringLiteral("lib/quilltide/modules/quilltide-window.so")},
            {path(QStringLiteral("stripped/quilltide-update-helper")),
             QStringLiteral("lib/quilltide/quilltide-update-helper")}};
        // The copy keeps the source's permissions, so the launcher stays executable. It refuses to
        // overwrite, so root has to be a fresh folder.
        for (const auto &[from, to] : files)
            QVERIFY2(QFile::copy(from, root + QLatin1Char('/') + to), qPrintable(to));
        write(root + QStringLiteral("/share/applications/com.quilltide.des.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quilltide\nExec=quilltide\n");
    }

    // The stamp CPack writes into the relocatable archive: the entries of its top two levels.
    static void writeStamp(const QString &root, const QString &version) {
        // Made before the listing below, so that share/quilltide is itself among the recorded
        // contents. The program has to be laid out already for the same reason.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/share/quilltide")));
        nlohmann::json contents = nlohmann::json::array();
        QStringList entries;
        for (const QString &top : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            entries.append(top);
            for (const QString &inner : QDir(root + QLatin1Char('/') + top)
                                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                entries.append(top + QLatin1Char('/') + inner);
        }
        // For the layout above this gives bin, bin/quilltide, lib, lib/quilltide, share,
        // share/applications, share/quilltide. Deeper entries such as lib/quilltide/modules are
        // not listed.
        entries.sort();
        for (const QString &entry : std::as_const(entries))
            contents.push_back(entry.toStdString());
        const nlohmann::json stamp = {{"id", "com.quilltide.des"},
                                      {"version", version.toStdString()},
                                      {"contents", contents}};
        write(root + QLatin1Char('/') + BundleStamp::relativePath(),
              QByteArray::fromStdString(stamp.dump()) + '\n');
    }

    // The bundle archive of a version: one top folder, as CPack's TGZ has it. Stored rather
    // than compressed: the sanitizer build's module would shrink past the unpacker's bound on
    // how much an archive may expand.
    void packBundle(const QString &version, const QString &archivePath) {
        // A staging folder per version, removed at the end, so what is left of the packing is the
        // archive alone.
        const QString stage = path(QStringLiteral("stage-") + version);
        // Becomes the folder name a user sees after unpacking, for example
        // quilltide-0.2.0-linux-x86_64.
        const QString top = QStringLiteral("quilltide-%1-linux-x86_64").arg(version);
        layOutProgram(stage + QLatin1Char('/') + top);
        writeStamp(stage + QLatin1Char('/') + top, version);

        archive *writer = archive_write_new();
        // Filter, level and format have to be set before the file is opened, since libarchive
        // fixes them at that point.
        archive_write_add_filter_gzip(writer);
        archive_write_set_filter_option(writer, "gzip", "compression-level", "0");
        archive_write_set_format_pax_restricted(writer);
        QVERIFY(archive_write_open_filename(writer, QFile::encodeName(archivePath).constData()) ==
                ARCHIVE_OK);
        // The walk does not return its starting folder, so the top entry is put in by hand. The
        // other names are relative to the stage and therefore begin with it too.
        QStringList names{top};
        QDirIterator walk(stage + QLatin1Char('/') + top, QDir::AllEntries | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            names.append(QDir(stage).relativeFilePath(walk.next()));
        // A folder's name is a prefix of the names inside it and so sorts first; the unpacker
        // meets a folder before its contents.
        names.sort();
        for (const QString &name : std::as_const(names)) {
            const QFileInfo info(stage + QLatin1Char('/') + name);
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, QFile::encodeName(name).constData());
            archive_entry_set_filetype(entry, info.isDir() ? AE_IFDIR : AE_IFREG);
            // Modes are reduced to two, 0755 for folders and executables and 0644 for the rest,
            // whatever umask the stage was written under.
            archive_entry_set_perm(entry, info.isDir() || info.isExecutable() ? 0755 : 0644);
            // A tar header precedes its data and states the length, so the size must be known
            // before the first block is written.
            archive_entry_set_size(entry, info.isDir() ? 0 : info.size());
            archive_entry_set_mtime(entry, info.lastModified().toSecsSinceEpoch(), 0);
            QVERIFY(archive_write_header(writer, entry) == ARCHIVE_OK);
            archive_entry_free(entry);
            if (info.isDir())
                continue;
            QFile in(info.filePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            // Copies in blocks of 1 MiB (1 << 20 bytes), so a large module is not held in memory
            // whole. A short write fails the comparison.
            while (!in.atEnd()) {
                const QByteArray block = in.read(1 << 20);
                QCOMPARE(archive_write_data(writer, block.constData(), size_t(block.size())),
                         la_ssize_t(block.size()));
            }
        }
        // Closing writes the end of the archive and flushes the filter, so the file is complete,
        // and fit to sign or serve, from here on. Late write errors show up here.
        QVERIFY(archive_write_close(writer) == ARCHIVE_OK);
        archive_write_free(writer);
        QVERIFY(QDir(stage).removeRecursively());
    }

    // Base64 of the .minisig text, its trusted comment naming the version as the release
    // tool writes it.
    QByteArray sign(const QString &archivePath, const QString &version) {
        // Needs the release.key from initTestCase, and the archive in its final form: a byte
        // changed afterwards would no longer match the signature.
        const QString signature = archivePath + QStringLiteral(".minisig");
        run(QStringLiteral("minisign"),
            {QStringLiteral("-S"), QStringLiteral("-s"), path(QStringLiteral("release.key")),
             QStringLiteral("-m"), archivePath, QStringLiteral("-x"), signature,
             QStringLiteral("-t"), QStringLiteral("quilltide ") + version});
        // The signature file is encoded as a whole, comments included, which makes it a single
        // JSON string without line breaks.
        return read(signature).toBase64();
    }

    // latest.json names the version and its archive on this same server.
    void serveRelease(const QString &version, const QByteArray &archive,
                      const QByteArray &signature) {
        // Used both in the manifest's address and in the responder, so the two agree. It does not
        // depend on what the local archive file is called.
        const QString archiveName =
            QStringLiteral("/quilltide-%1-linux-x86_64.tar.gz").arg(version);
        const nlohmann::json manifest = {
            {"version", version.toStdString()},
            {"notes", "Faster refinement"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", m_server.url(archiveName).toString().toStdString()},
                {"signature", signature.toStdString()}}}}}};
        const QByteArray manifestBytes = QByteArray::fromStdString(manifest.dump());
        // The bytes are captured by value because the responder goes on answering after this
        // function has returned.
        m_server.setResponder(
            [manifestBytes, archive, archiveName](const RecordedRequest &request) {
                ScriptedResponse response;
                response.framing = ScriptedResponse::Framing::ContentLength;
                if (request.target == "/latest.json") {
                    response.chunks = {{manifestBytes}};
                } else if (request.target == archiveName.toUtf8()) {
                    response.chunks = {{archive}};
                } else {
                    // Targets are compared exactly, so a request for another version's archive, or
                    // for the manifest with a query added, ends up here.
                    response.status = 404;
                    response.reason = "Not Found";
                }
                return response;
            });
    }

    QProcessEnvironment appEnvironment(const QString &name) const {
        // Starts from this process's environment, which carries the DISPLAY that main set, and
        // adds the accessibility bus. The inserts below override what was inherited.
        QProcessEnvironment environment =
            m_atspi.environment(QProcessEnvironment::systemEnvironment());
        // Names the X11 platform plugin outright, so a Wayland session around the test run does
        // not draw the window elsewhere.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"),
                           path(name + QStringLiteral("-data")));
        // Nothing of the user's session: home, settings and session bus are the test's.
        const QString home = path(name + QStringLiteral("-user"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        // A browser that writes down what it was asked to open.
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("browser")) +
                                                       QLatin1Char(':') +
                                                       environment.value(QStringLiteral("PATH")));
        // The fake xdg-open appends to this file. The name prefix keeps the cases apart:
        // prefix-opened for one, bundle-opened for the other.
        environment.insert(QStringLiteral("OPENED_URLS"), path(name + QStringLiteral("-opened")));
        // Points the program at this server's manifest, with the run's own key and certificate to
        // check it against; the certificate was just generated, so no system store knows it.
        environment.insert(QStringLiteral("QUILLTIDE_ROAD_ENDPOINT"),
                           m_server.url(QStringLiteral("/latest.json")).toString());
        environment.insert(QStringLiteral("QUILLTIDE_ROAD_PUBKEY"),
                           QString::fromLatin1(m_publicKey));
        environment.insert(QStringLiteral("QUILLTIDE_ROAD_CERTIFICATE"),
                           path(QStringLiteral("server.pem")));
        return environment;
    }

    // The one window's accessible root, once it is on the accessibility bus.
    std::optional<AtSpiBus::Node> windowOnBus() const {
        // Two applications of the name count as no window, just as none does. While an old and a
        // new process overlap on the bus, a polling caller therefore keeps waiting.
        const QList<AtSpiBus::Node> apps = m_atspi.applications(QStringLiteral("Quilltide"));
        if (apps.size() != 1 || !m_atspi.findShowingWindow(apps.first(), QStringLiteral("frame"),
                                                           QStringLiteral("Quilltide")))
            return std::nullopt;
        return apps.first();
    }

    // Looks every 100 ms until the node shows or the time runs out. The wait keeps this process's
    // event loop turning. A timeout yields an empty optional instead of a test failure, so the
    // caller can add its own message.
    std::optional<AtSpiBus::Node> showing(const AtSpiBus::Node &from, const QString &role,
                                          const QString &name, int timeoutMs = 20000) const {
        std::optional<AtSpiBus::Node> found;
        QElapsedTimer waited;
        waited.start();
        while (!(found = m_atspi.findShowing(from, role, name)) && waited.elapsed() < timeoutMs)
            QTest::qWait(100);
        return found;
    }

    // Settings -> Check for Updates, as the user picks it; the dialog that answers.
    void checkForUpdates(const AtSpiBus::Node &app, std::optional<AtSpiBus::Node> &dialog) const {
        // The dialog goes out through a reference because the assertion macros return without a
        // value and so need a void function.
        const std::optional<AtSpiBus::Node> settings =
            m_atspi.findShowing(app, QStringLiteral("push button"), QStringLiteral("Settings"));
        QVERIFY(settings);
        m_atspi.press(*settings);
        // The menu is a popup, not one of the program's windows: it is looked for on its own.
        std::optional<AtSpiBus::Node> menu;
        // The macro evaluates its expression repeatedly, so the assignment sits inside it and menu
        // keeps the last result.
        QTRY_VERIFY_WITH_TIMEOUT(
            (menu = m_atspi.findShowingPopup(app, QStringLiteral("popup menu"))).has_value(),
            10000);
        // Entries may reach the bus later than the popup itself, hence another wait. A failure
        // prints the menu items that were there.
        const std::optional<AtSpiBus::Node> entry =
            showing(*menu, QStringLiteral("menu item"), QStringLiteral("Check for Updates"));
        QVERIFY2(entry,
                 qPrintable(m_atspi.showingNames(*menu, QStringLiteral("menu item")).join(u',')));
        m_atspi.press(*entry);
        // Waits for this title in particular, so a dialog saying something else runs into the
        // timeout. The minute allows for fetching the manifest.
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = m_atspi.findShowingWindow(app, QStringLiteral("dialog"),
                                                QStringLiteral("Update Available")))
                .has_value(),
            60000);
    }

    // Starts the program as the user would; its window, once it is on the accessibility bus.
    void start(QProcess &app, const QString &program, const QString &name,
               std::optional<AtSpiBus::Node> &window) const {
        app.setProcessEnvironment(appEnvironment(name));
        // Program output goes straight to the test log, where it helps explain a failure and
        // cannot fill an unread pipe.
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program, {});
        QVERIFY(app.waitForStarted());
        // Satisfied by exactly one application with a showing window, so one left over from an
        // earlier case would hold this up until it fails.
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOnBus()).has_value(), 60000);
    }

    // May be called twice, as the cases do: once by hand and once from their scope guard. A polite
    // SIGTERM gets 10 seconds before the kill, and the last wait collects the ended process.
    static void stop(QProcess &app) {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        app.waitForFinished(5000);
    }

    // Every entry below the folder: its path, kind, mode, link target and bytes.
    static QByteArray treeChecksum(const QString &root) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QStringList names;
        // Hidden entries matter: the folder checked below holds nothing but .local at its top, and
        // without that flag the walk would find nothing to hash.
        QDirIterator walk(root,
                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            names.append(walk.next());
        // Folder iteration has no fixed order; without sorting, the same tree could give two
        // different checksums.
        names.sort();
        for (const QString &name : std::as_const(names)) {
            const QFileInfo info(name);
            hash.addData(QFile::encodeName(QDir(root).relativeFilePath(name)));
            hash.addData(QByteArray::number(int(info.permissions())) +
                         (info.isSymLink() ? "l" + QFile::encodeName(info.symLinkTarget())
                          : info.isDir()   ? QByteArray("d")
                                           : QByteArray("f")));
            // isFile follows links, so links are ruled out separately; they have already been
            // hashed by their target. Owners and times are not part of the checksum.
            if (info.isFile() && !info.isSymLink()) {
                QFile in(name);
                if (in.open(QIODevice::ReadOnly))
                    hash.addData(&in);
            }
        }
        return hash.result().toHex();
    }

    // The pids of the processes running the program at `program`.
    static QList<qint64> runningFrom(const QString &program) {
        // Numeric names in /proc are processes, and the exe link of each gives the file it runs.
        // The match is on the exact path: once that file has been deleted the kernel appends "
        // (deleted)" to it, so a process still running a removed program is not counted.
        QList<qint64> pids;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program)
                pids.append(pid);
        }
        return pids;
    }

    // Zero stands for a file that cannot be examined. A changed number under the same path shows
    // that the file was replaced, not rewritten in place.
    static quint64 inodeOf(const QString &file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
    }

    // Not ended, nor ended and waiting for a parent to collect it.
    static bool alive(qint64 pid) {
        // The line reads like "1234 (name) S 1 ...", with the state two characters after the
        // closing parenthesis. The last one is searched for because the name may contain
        // parentheses itself. For a vanished process the read is empty, end is -1 and the answer
        // is false.
        const QByteArray stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype end = stat.lastIndexOf(')');
        return end > 0 && stat.size() > end + 2 && stat.at(end + 2) != 'Z';
    }

    static QList<QByteArray> targetsOf(const LoopbackHttpServer &server) {
        QList<QByteArray> targets;
        for (const RecordedRequest &request : server.requests())
            targets.append(request.target);
        return targets;
    }

private Q_SLOTS:
    void initTestCase() {
        // Qt Test calls this once before the cases, and a failure here keeps them from running.
        QVERIFY(m_work.isValid());
        QVERIFY2(m_atspi.isValid(), "dbus-daemon did not start an accessibility bus");
        m_certificate = TestCertificate::generate();
        write(path(QStringLiteral("server.pem")), m_certificate->certificate().toPem());
        // Manifests with a plain HTTP archive address are refused, so TLS has to be in place
        // before a release is served.
        m_server.useTls(m_certificate->serverConfiguration());
        // -W makes a key without a password, so that sign can run later without a prompt.
        run(QStringLiteral("minisign"),
            {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
             path(QStringLiteral("release.pub")), QStringLiteral("-s"),
             path(QStringLiteral("release.key"))});
        m_publicKey = read(path(QStringLiteral("release.pub"))).toBase64();
        // Appends its first argument as a line, so an address opened twice would leave two lines
        // and fail the comparison. It needs mode 0755 to be picked up through PATH.
        write(path(QStringLiteral("browser/xdg-open")),
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$OPENED_URLS\"\n", 0755);
        QVERIFY(QDir().mkpath(path(QStringLiteral("stripped"))));
        // The build supplies these paths as macros. strip writes to a separate output, leaving the
        // built files as they were for other tests.
        const QList<QPair<QString, QString>> programs = {
            {QStringLiteral(QUILLTIDE_LAUNCHER), QStringLiteral("quilltide")},
            {QStringLiteral(QUILLTIDE_ROAD_WINDOW), QStringLiteral("quilltide-window.so")},
            {QStringLiteral(QUILLTIDE_UPDATE_HELPER), QStringLiteral("quilltide-update-helper")}};
        for (const auto &[from, name] : programs)
            run(QStringLiteral("strip"),
                {QStringLiteral("-o"), path(QStringLiteral("stripped/") + name), from});
    }

    void installPrefixIsRefusedAndLeftAlone() {
        // `cmake --install --prefix ~/.local`, beside other programs' files.
        const QString home = path(QStringLiteral("prefix-home"));
        const QString prefix = home + QStringLiteral("/.local");
        // No stamp is written here, unlike in packBundle; that is what sets this layout apart from
        // an unpacked bundle.
        layOutProgram(prefix);
        write(prefix + QStringLiteral("/share/otherapp/x"), "another program's data\n");
        write(prefix + QStringLiteral("/bin/othertool"), "#!/bin/sh\necho other\n", 0755);
        // Lies outside what the program installed, with a tight mode; both its bytes and its 0600
        // enter the checksum.
        write(home + QStringLiteral("/.local/share/keyrings/login.keyring"), "secret\n", 0600);
        // Taken over the whole home before the program starts. The program is given another HOME,
        // so its own settings cannot disturb the comparison.
        const QByteArray before = treeChecksum(home);

        const QString archive = path(QStringLiteral("prefix-release.tar.gz"));
        write(archive, "not looked at");
        serveRelease(QStringLiteral("0.3.0"), read(archive),
                     sign(archive, QStringLiteral("0.3.0")));
        // The log may hold requests from an earlier case; the comparison below skips this many.
        const int requestsBefore = int(m_server.requests().size());

        QProcess app;
        // A failed assertion returns early, and the guard stops the program on that way out too.
        // Declared after app, it runs while the process object still exists.
        auto stopApp = qScopeGuard([&app] { stop(app); });
        std::optional<AtSpiBus::Node> window;
        start(app, prefix + QStringLiteral("/bin/quilltide"), QStringLiteral("prefix"), window);
        // A failure inside start returns from start alone. Without this check the next step would
        // dereference an empty optional.
        QVERIFY(!QTest::currentTestFailed());
        std::optional<AtSpiBus::Node> dialog;
        checkForUpdates(*window, dialog);
        QVERIFY(!QTest::currentTestFailed());
        // The newer version is still news; the way to it is the website, with the reason.
        QVERIFY(m_atspi.findShowing(*dialog, QStringLiteral("label"),
                                    QStringLiteral("New version: 0.3.0")));
        QVERIFY(!m_atspi.findShowing(*dialog, QStringLiteral("push button"),
                                     QStringLiteral("Install Update")));
        const QStringList texts = m_atspi.showingNames(*dialog, QStringLiteral("label"));
        // The message shows the canonical path, so the expected text resolves links as well, in
        // case the temporary folder is reached through one.
        const QString expected =
            QStringLiteral("Quilltide in %1 was not installed from its bundle archive; update it "
                           "the way it was installed.")
                .arg(QFileInfo(prefix).canonicalFilePath());
        QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'\n')));
        const std::optional<AtSpiBus::Node> website = m_atspi.findShowing(
            *dialog, QStringLiteral("push button"), QStringLiteral("Download from Website"));
        QVERIFY(website);
        m_atspi.press(*website);
        // The browser script runs in its own process, so its file is polled. Until it exists, read
        // returns nothing and the comparison is tried again.
        QTRY_COMPARE_WITH_TIMEOUT(read(path(QStringLiteral("prefix-opened"))),
                                  QByteArray("https://" QUILLTIDE_WEBSITE_HOST "/download\n"),
                                  10000);

        // Stopped before the final comparisons, so that files written on the way out are included
        // in them.
        stop(app);
        // Only the manifest was asked for, and not a byte of the prefix or beside it changed.
        QCOMPARE(targetsOf(m_server).mid(requestsBefore), QList<QByteArray>{"/latest.json"});
        QCOMPARE(treeChecksum(home), before);
    }

    void bundleIsReplacedAndRestartsOnce() {
        // The bundle as the user unpacked it.
        const QString apps = path(QStringLiteral("apps"));
        const QString installedArchive = path(QStringLiteral("quilltide-0.2.0.tar.gz"));
        packBundle(QStringLiteral("0.2.0"), installedArchive);
        QVERIFY(QDir().mkpath(apps));
        // Unpacks with tar as a user would, which also shows that the archive is readable by
        // something other than the library that wrote it.
        run(QStringLiteral("tar"), {QStringLiteral("-xzf"), installedArchive}, apps);
        const QString bundle = apps + QStringLiteral("/quilltide-0.2.0-linux-x86_64");
        const QString program = bundle + QStringLiteral("/bin/quilltide");
        const QString module =
            bundle + QStringLiteral("/lib/quilltide/modules/quilltide-window.so");
        // Noted before the update, to be compared with the file at the same path afterwards.
        const quint64 oldModule = inodeOf(module);

        const QString release = path(QStringLiteral("quilltide-0.3.0.tar.gz"));
        packBundle(QStringLiteral("0.3.0"), release);
        serveRelease(QStringLiteral("0.3.0"), read(release),
                     sign(release, QStringLiteral("0.3.0")));
        const int requestsBefore = int(m_server.requests().size());

        QProcess app;
        auto stopApp = qScopeGuard([&app] { stop(app); });
        std::optional<AtSpiBus::Node> window;
        start(app, program, QStringLiteral("bundle"), window);
        QVERIFY(!QTest::currentTestFailed());
        std::optional<AtSpiBus::Node> dialog;
        checkForUpdates(*window, dialog);
        QVERIFY(!QTest::currentTestFailed());
        const std::optional<AtSpiBus::Node> install = m_atspi.findShowing(
            *dialog, QStringLiteral("push button"), QStringLiteral("Install Update"));
        QVERIFY(install);
        m_atspi.press(*install);
        // Two minutes cover the second manifest request, the download and the installation. If the
        // button does not come, the dialog's labels are printed, as they may carry the reason.
        const std::optional<AtSpiBus::Node> restart =
            showing(*dialog, QStringLiteral("push button"), QStringLiteral("Restart Now"), 120000);
        QVERIFY2(restart,
                 qPrintable(m_atspi.showingNames(*dialog, QStringLiteral("label")).join(u'\n')));
        // The check, the install's own fresh look at the manifest, and the archive once.
        QCOMPARE(targetsOf(m_server).mid(requestsBefore),
                 (QList<QByteArray>{"/latest.json", "/latest.json",
                                    "/quilltide-0.3.0-linux-x86_64.tar.gz"}));
        m_atspi.press(*restart);

        // The old window ends; the one that follows runs the new bundle's files, alone.
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QList<qint64> running;
        // Both have to hold in the same round: one process running the program's path and one
        // window on the bus. running keeps the list from the last round.
        QTRY_VERIFY_WITH_TIMEOUT((running = runningFrom(program)).size() == 1 && windowOnBus(),
                                 60000);
        const qint64 successor = running.first();
        // The successor was started by the program, not by this test, so there is no QProcess to
        // stop it with; it is ended by pid. The wait matters because the work folder and the
        // display go away after the tests.
        auto stopSuccessor = qScopeGuard([successor] {
            ::kill(pid_t(successor), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!alive(successor), 10000);
        });
        QTest::qWait(2000); // a second window would have shown up by now
        QCOMPARE(runningFrom(program), QList<qint64>{successor});
        QCOMPARE(m_atspi.applications(QStringLiteral("Quilltide")).size(), 1);

        const std::optional<BundleStamp> stamp = BundleStamp::read(bundle);
        QVERIFY(stamp);
        // The stamp tells the new version although the folder name still says 0.2.0.
        QCOMPARE(stamp->version(), QStringLiteral("0.3.0"));
        QVERIFY(inodeOf(module) != oldModule);
        bool mapsNewModule = false;
        const QByteArray moduleName = QFile::encodeName(module);
        // A mapping reads "range perms offset device inode path", so field 4 is the inode and
        // field 5 the path. Anonymous memory has five fields and is skipped. A deleted file would
        // add a seventh, which tells a module loaded before the replacement from the current one.
        for (const QByteArray &line :
             read(QStringLiteral("/proc/%1/maps").arg(successor)).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 6 || !line.contains(moduleName))
                continue;
            QCOMPARE(fields.size(), 6); // not "(deleted)"
            QCOMPARE(fields.at(4).toULongLong(), inodeOf(module));
            mapsNewModule = true;
        }
        // Without the flag, a process that had not mapped the module at all would pass the loop
        // unnoticed.
        QVERIFY2(mapsNewModule, "the new window does not run the bundle's module");
        // The bundle keeps its path (the launcher points there) and nothing is left beside it.
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("quilltide-0.2.0-linux-x86_64")});
    }
};

int main(int argc, char **argv) {
    // The display has to exist before the application connects to it.
    XvfbServer display;
    if (display.display().isEmpty()) {
        std::fprintf(stderr, "No X display for the test: Xvfb did not start\n");
        return 1;
    }
    // Set in this process's own environment, from where appEnvironment passes it on to the program
    // under test.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    // The test draws nothing itself, so a core application is enough. Locals are destroyed in
    // reverse order, so the display outlasts both the application and the test object.
    QCoreApplication app(argc, argv);
    TestUpdateRoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updateroad.moc"

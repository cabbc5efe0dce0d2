/*
 * Runs the host services against the real system: processes, files, clipboard, environment and
 * log. Most slots build their own service, often over a fresh TempDataDir, then use await to take
 * a call's result or errorOf to take the message of its failure. Refusals are checked twice, by
 * the message and by looking at the disk for side effects. PATH, the data folder variables, the
 * clipboard and the message handler belong to the whole process, so a slot that changes one
 * affects those that run after it.
 */
#include "awaittask.h"
#include "tempdatadir.h"

#include "host/datapaths.h"
#include "host/error.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "host/permissions/filesystemscope.h"
#include "host/system/desktopurlopener.h"
#include "host/system/localfilesystemservice.h"
#include "host/system/processshellservice.h"
#include "host/system/qtclipboardservice.h"
#include "host/system/systemosinfo.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Opening with WriteOnly truncates an existing file. The file closes when the local goes out of
// scope, so a caller can hand the path to another process straight after the return.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array, so only a comparison
// with non-empty bytes also shows that the file exists.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts stand-in programs first on PATH for the life of the fixture.
class FakePrograms {
public:
    // The old PATH stays behind the new folder, so the scripts still find real tools such as sleep
    // and touch. The change is visible to the whole process, so two overlapping fixtures must end
    // in reverse order of creation.
    FakePrograms() {
        m_previousPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_previousPath);
    }
    // This body runs before m_dir is destroyed, so PATH stops naming the folder before the folder
    // is deleted.
    ~FakePrograms() { qputenv("PATH", m_previousPath); }

    // Takes only the script body. Adding the same name again overwrites the earlier script, which
    // needs the owner write permission set below.
    void add(const QString &name, const QByteArray &script) {
        const QString path = m_dir.filePath(name);
        writeFile(path, "#!/bin/sh\n" + script);
        // The shell has to read the script as well as execute it, so the read permission matters
        // as much as the execute one.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only builds a path. The file appears when a script touches it, so its existence tells that
    // the script got that far.
    QString marker() const { return m_dir.filePath(QStringLiteral("ran")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousPath;
};

} // namespace

// Qt Test runs the private slots in one process, in the order declared. A slot ending in _data
// fills the table from which the slot of the same name is run once per row.
class TestHostServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unregisteredServiceFailsAndRegistrationIsOnce() {
        HostServices services;
        QVERIFY_THROWS_EXCEPTION(Error, services.vault());
        QVERIFY(!services.hasVault());
        services.registerOsInfo(std::make_unique<SystemOsInfo>());
        QCOMPARE(services.osInfo().platform(), QStringLiteral("linux"));
        // A second registration must throw, not quietly replace the service that callers may
        // already be using.
        QVERIFY_THROWS_EXCEPTION(Error, services.registerOsInfo(std::make_unique<SystemOsInfo>()));
    }

    void hostCommands() {
        HostCommands commands;
        // The spy has to be connected before the commands run, because it records only later
        // emissions.
        QSignalSpy requested(&commands, &HostCommands::updateRequested);
        QCOMPARE(await(commands.invoke(QStringLiteral("get_app_version"))),
                 QStringLiteral("0.2.0"));
        QCOMPARE(await(commands.invoke(QStringLiteral("check_for_updates"))),
                 QStringLiteral("Update check initiated"));
        // Counted after both commands, so it also shows that asking for the version does not emit
        // the signal.
        QCOMPARE(requested.count(), 1);
        QCOMPARE(errorOf(commands.invoke(QStringLiteral("delete_everything"))),
                 QStringLiteral("Unknown command: delete_everything"));
    }

    void dataFolderResolution() {
        // The order here fixes the indexes used when restoring below: 0 for the override, 1 for
        // XDG_DATA_HOME, 2 for HOME.
        const QByteArray saved[] = {qgetenv("QUILLTIDE_DATA_DIR"), qgetenv("XDG_DATA_HOME"),
                                    qgetenv("HOME")};
        // The override is used as the folder itself, with no application name appended, and is
        // cleaned first: "." is dropped and "x/.." cancels out, leaving /tmp/qt-data.
        qputenv("QUILLTIDE_DATA_DIR", "/tmp/qt-data/./x/..");
        QCOMPARE(DataPaths::resolveDataDir(),
                 std::optional<QString>(QStringLiteral("/tmp/qt-data")));
        qunsetenv("QUILLTIDE_DATA_DIR");
        qputenv("XDG_DATA_HOME", "/xdg/data");
        QCOMPARE(DataPaths::resolveDataDir(),
                 std::optional<QString>(QStringLiteral("/xdg/data/com.quilltide.des")));
        // A relative XDG_DATA_HOME is passed over instead of being resolved against the working
        // directory, so the answer falls through to HOME.
        qputenv("XDG_DATA_HOME", "relative/ignored");
        qputenv("HOME", "/home/someone");
        QCOMPARE(DataPaths::resolveDataDir(), std::optional<QString>(QStringLiteral(
                                                  "/home/someone/.local/share/com.quilltide.des")));
        // With none of the three variables set there is no folder to fall back on, and the result
        // is nullopt.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("HOME");
        QCOMPARE(DataPaths::resolveDataDir(), std::nullopt);
        qputenv("QUILLTIDE_DATA_DIR", saved[0]);
        qputenv("XDG_DATA_HOME", saved[1]);
        qputenv("HOME", saved[2]);
        // qgetenv returns an empty array for an unset variable, and putting that back would leave
        // the variable defined but empty, so it is removed again.
        if (saved[0].isEmpty())
            qunsetenv("QUILLTIDE_DATA_DIR");
        if (saved[1].isEmpty())
            qunsetenv("XDG_DATA_HOME");
    }

    void shellRunsAllowedProgramsToCompletion() {
        TempDataDir data;
        FakePrograms programs;
        // Each argument is printed with its own "|", so the output shows where one ends and the
        // next begins. Two arguments give "key|ctrl+c|"; a joined command line would give a single
        // bar.
        programs.add(QStringLiteral("xdotool"), "printf '%s|' \"$@\"; echo oops >&2; exit 3\n");
        ProcessShellService shell{ShellScope(data.paths().vaultFile())};

        const ShellOutput output = await(shell.run(
            QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")}));
        // A non-zero exit is an ordinary result, not an error. Either code or signal is set,
        // depending on how the program ended.
        QCOMPARE(output.code, std::optional<int>(3));
        QCOMPARE(output.signal, std::nullopt);
        QCOMPARE(output.stdoutBytes, QByteArray("key|ctrl+c|"));
        QCOMPARE(output.stderrBytes, QByteArray("oops\n"));

        // $$ is the script shell's own process id, so the program dies from a signal and has no
        // exit code to report.
        programs.add(QStringLiteral("osascript"), "kill -TERM $$\n");
        const ShellOutput killed = await(shell.run(QStringLiteral("osascript"), {}));
        QCOMPARE(killed.code, std::nullopt);
        QCOMPARE(killed.signal, std::optional<int>(SIGTERM));
    }

    void shellStopsAProgramThatHangs() {
        TempDataDir data;
        FakePrograms programs;
        // Stands in for `xdotool windowactivate --sync` on a window that never comes up.
        programs.add(QStringLiteral("xdotool"),
                     "sleep 2\ntouch \"" + QFile::encodeName(programs.marker()) + "\"\n");
        // The second argument limits the run time. 300 ms is far below the script's 2 s sleep, and
        // appears in the message as 0.3 seconds.
        ProcessShellService shell{ShellScope(data.paths().vaultFile()),
                                  std::chrono::milliseconds(300)};
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(errorOf(shell.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                    QStringLiteral("1")})),
                 QStringLiteral("xdotool did not finish within 0.3 seconds and was stopped"));
        // The bound lies between the 300 ms limit and the 2 s sleep, so passing it means the call
        // did not wait for the script to end.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        // Stopped, not left running in the background.
        QTest::qWait(2500);
        // At least 300 + 2500 = 2800 ms have passed since the start, so a script still alive after
        // its 2 s sleep would have created the marker by now.
        QVERIFY(!QFile::exists(programs.marker()));
    }

    // Each refused command runs nothing: the stand-ins would leave a marker, rm would delete.
    void shellRefusalsRunNothing_data() {
        // The upper-case words in the arguments are placeholders, because the temporary paths do
        // not exist until the test body runs.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("rm other file") << "rm" << QStringList{"-f", "OTHER"};
        // Even for the vault file the flag has to be exactly -f; a stronger one is refused.
        QTest::newRow("rm -rf vault") << "rm" << QStringList{"-rf", "VAULT"};
        QTest::newRow("rm vault extra") << "rm" << QStringList{"-f", "VAULT", "OTHER"};
        QTest::newRow("rm without -f") << "rm" << QStringList{"VAULT"};
        QTest::newRow("sh") << "sh" << QStringList{"-c", "touch MARKER"};
        // The program is matched as it was given, so a path ending in an allowed name does not
        // count as that name.
        QTest::newRow("path to allowed name") << "/usr/bin/xdotool" << QStringList{};
    }
    void shellRefusalsRunNothing() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        TempDataDir data;
        FakePrograms programs;
        programs.add(QStringLiteral("xdotool"), "touch \"$0.ran\"\n");
        const QString vault = data.paths().vaultFile();
        const QString other = data.path() + QStringLiteral("/keep.txt");
        QVERIFY(writeFile(vault, "v"));
        QVERIFY(writeFile(other, "o"));
        // QFETCH made a local copy, so the row can be edited in place. Replacing substrings also
        // reaches a placeholder inside a longer argument, as in "touch MARKER".
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("VAULT"), vault);
            argument.replace(QStringLiteral("OTHER"), other);
            argument.replace(QStringLiteral("MARKER"), programs.marker());
        }
        ProcessShellService shell{ShellScope(vault)};

        const QString error = errorOf(shell.run(program, arguments));
        // The prefix separates a refusal by the scope from a program that started and then failed.
        QVERIFY2(error.startsWith(QStringLiteral("Command not allowed")), qPrintable(error));
        // Gives a process started by mistake a moment to act before the files are checked.
        QTest::qWait(20);
        QVERIFY(QFile::exists(vault));
        QVERIFY(QFile::exists(other));
        QVERIFY(!QFile::exists(programs.marker()));
    }

    void shellRemovesTheVaultFileOnly() {
        TempDataDir data;
        const QString vault = data.paths().vaultFile();
        QVERIFY(writeFile(vault, "v"));
        ProcessShellService shell{ShellScope(vault)};
        // This is the one accepted form of rm in these tests: -f followed by the vault path and
        // nothing else.
        const ShellOutput output =
            await(shell.run(QStringLiteral("rm"), {QStringLiteral("-f"), vault}));
        QCOMPARE(output.code, std::optional<int>(0));
        // rm -f also exits with 0 when the file is missing, so the exit code alone would not prove
        // the removal.
        QVERIFY(!QFile::exists(vault));
    }

    void fileSystemReadsAndWritesInsideTheScope() {
        TempDataDir data;
        LocalFileSystemService files(std::make_shared<FileSystemScope>(data.path(), QString()));
        const QString folder = data.path() + QStringLiteral("/skills/my-skill");

        QCOMPARE(await(files.exists(folder)), false);
        // The flag asks for missing parents too; neither skills nor my-skill exists yet.
        await(files.makeDirectory(folder, true));
        QVERIFY(QFileInfo(folder).isDir());
        const QString text = QStringLiteral("---\nname: my-skill\n---\nÜnïcødé ✓\n");
        await(files.writeTextFile(folder + QStringLiteral("/SKILL.md"), text));
        QCOMPARE(await(files.readTextFile(folder + QStringLiteral("/SKILL.md"))), text);
        // The explicit length is needed because the fifth byte is zero; without it the array would
        // end after four bytes. The 0xff byte is not valid UTF-8, so a detour through text would
        // damage it.
        const QByteArray bytes("PK\x03\x04\x00\xff", 6);
        await(files.writeFile(folder + QStringLiteral("/a.zip"), bytes));
        QCOMPARE(await(files.readFile(folder + QStringLiteral("/a.zip"))), bytes);

        const auto entries = await(files.listDirectory(folder));
        QCOMPARE(entries.size(), 2);
        // The expected order is case-sensitive: "S" (0x53) comes before "a" (0x61). Ignoring case
        // would put a.zip first.
        QCOMPARE(entries.at(0).name, QStringLiteral("SKILL.md"));
        QVERIFY(entries.at(0).isFile);

        QVERIFY(!errorOf(files.remove(folder, false)).isEmpty()); // not empty
        await(files.remove(folder, true));
        QVERIFY(!QFileInfo::exists(folder));
        // The path is inside the scope but gone, so the message is a read failure and not "Path
        // not allowed".
        QVERIFY(errorOf(files.readTextFile(folder + QStringLiteral("/SKILL.md")))
                    .startsWith(QStringLiteral("Failed to read")));
    }

    void fileSystemRefusalsTouchNothing() {
        TempDataDir data;
        const QString secret = data.outsidePath() + QStringLiteral("/secret");
        QVERIFY(writeFile(secret, "secret"));
        // The link lies inside the data folder but leads out of it, so comparing path prefixes
        // without resolving links would accept what is behind it.
        QVERIFY(QFile::link(data.outsidePath(), data.path() + QStringLiteral("/link")));
        // The test keeps its own pointer to the scope so that it can grant a path after the
        // service has been built.
        auto scope = std::make_shared<FileSystemScope>(data.path(), QString());
        LocalFileSystemService files(scope);

        // Covers a direct path, a climb with "..", a link to an existing file, a link to a file
        // not yet there, and a relative path. The fourth has no file to resolve, so its parent
        // folder has to reveal the escape.
        const QStringList escapes = {
            secret,
            data.path() + QStringLiteral("/../outside/secret"),
            data.path() + QStringLiteral("/link/secret"),
            data.path() + QStringLiteral("/link/new-file"),
            QStringLiteral("relative/secret"),
        };
        for (const QString &path : escapes) {
            // Even exists is refused, so its answer cannot reveal what lies outside the scope.
            for (const QString &error :
                 {errorOf(files.readTextFile(path)), errorOf(files.writeTextFile(path, "x")),
                  errorOf(files.remove(path, true)), errorOf(files.exists(path))}) {
                QVERIFY2(error.startsWith(QStringLiteral("Path not allowed")),
                         qPrintable(path + QStringLiteral(": ") + error));
            }
        }
        QCOMPARE(readFile(secret), QByteArray("secret"));
        // This is where a write through link/new-file would have landed.
        QVERIFY(!QFileInfo::exists(data.outsidePath() + QStringLiteral("/new-file")));
        QVERIFY(!errorOf(files.makeDirectory(data.outsidePath() + QStringLiteral("/made"), true))
                     .isEmpty());
        QVERIFY(!QFileInfo::exists(data.outsidePath() + QStringLiteral("/made")));

        // A path the user picked in a dialog becomes reachable, and only that one.
        scope->grant(secret);
        QCOMPARE(await(files.readTextFile(secret)), QStringLiteral("secret"));
        // A neighbour of the granted file stays refused, so a grant covers the file and not its
        // folder.
        QVERIFY(!errorOf(files.writeTextFile(data.outsidePath() + QStringLiteral("/other"), "x"))
                     .isEmpty());
    }

    void clipboardRoundTripAndEmpty() {
        QtClipboardService clipboard;
        await(clipboard.writeText(QStringLiteral("captured ✓")));
        QCOMPARE(await(clipboard.readText()), QStringLiteral("captured ✓"));
        // An emptied clipboard must give an error, so that callers can tell it from copied text.
        QGuiApplication::clipboard()->clear();
        QCOMPARE(errorOf(clipboard.readText()),
                 QStringLiteral("The clipboard does not contain text"));
    }

    void urlOpenerRefusesOtherSchemes_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("custom") << "vscode://file/x";
    }
    void urlOpenerRefusesOtherSchemes() {
        QFETCH(QString, url);
        DesktopUrlOpener opener;
        // The prefix ties the failure to the scheme check, not to a desktop that has no program
        // for the URL.
        QVERIFY(errorOf(opener.openUrl(QUrl(url)))
                    .startsWith(QStringLiteral("URL scheme not allowed")));
    }

    void osInformation() {
        SystemOsInfo os;
        QCOMPARE(os.platform(), QStringLiteral("linux"));
        QCOMPARE(await(os.family()), QStringLiteral("unix"));
        // Asking twice gives the same answer (an answer must not be moved out of the service).
        QCOMPARE(await(os.family()), QStringLiteral("unix"));
        // Architecture and locale depend on the machine, so the test can only ask that they are
        // not empty.
        QVERIFY(!await(os.arch()).isEmpty());
        QVERIFY(!await(os.locale()).isEmpty());
    }

    void logLinesReachTheLogFile() {
        TempDataDir data;
        Logging::install();
        QVERIFY(Logging::openLogFile(data.paths().logFile()));
        // Streaming puts a space between the two parts, which gives the "record: boom" expected
        // below. The category name is written in front of the message.
        qCWarning(lcAnalytics) << "[Analytics] Failed to record:"
                               << "boom";
        // The file is closed before it is read back. Passing nullptr then restores Qt's default
        // handler, so later messages no longer go through Logging.
        Logging::closeLogFile();
        qInstallMessageHandler(nullptr);
        const QByteArray log = readFile(data.paths().logFile());
        QVERIFY2(log.contains("quilltide.analytics: [Analytics] Failed to record: boom\n"),
                 log.constData());
        // Log lines may hold private details, so other users of the machine must not be able to
        // read the file.
        QVERIFY((QFile::permissions(data.paths().logFile()) & QFile::ReadOther) == 0);
    }
};

// The macro creates the application object that the clipboard and the waiting calls rely on.
QTEST_MAIN(TestHostServices)
#include "tst_hostservices.moc"

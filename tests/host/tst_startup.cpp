/*
 * Starts the built executable with a controlled environment and judges it from outside, by exit
 * code, output and the files it writes. Runs that end by themselves go through runQuilltide, which
 * collects both output streams. The one start that is meant to keep running uses its own QProcess,
 * so the test can watch the data folder while the program is alive and then stop it.
 */
#include "commandrun.h"
#include "tempdatadir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Runs the real executable as a whole process.
class TestStartup : public QObject {
    Q_OBJECT

private:
    using Run = quilltide::test::CommandResult;

    // The environment replaces the inherited one completely, so callers start from a copy of the
    // system's and change only what matters to the test.
    static Run runQuilltide(const QStringList &arguments, const QProcessEnvironment &environment) {
        quilltide::test::CommandOptions options;
        options.environment = environment;
        return quilltide::test::runCommand(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments,
                                           options);
    }

    // An environment with no display of any kind.
    static QProcessEnvironment headless() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a value such as offscreen, set for the test run, would let a
        // GUI application start without a display and hide the mistake this looks for.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

private Q_SLOTS:
    void versionAndHelpNeedNoDisplay() {
        const Run version = runQuilltide({QStringLiteral("--version")}, headless());
        QCOMPARE(version.exitCode, 0);
        // The comparison is exact, so this line has to change together with the program's version.
        QCOMPARE(version.out, QByteArray("Quilltide 0.2.0\n"));
        QCOMPARE(version.err, QByteArray());

        const Run help = runQuilltide({QStringLiteral("--help")}, headless());
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: quilltide"));
        QVERIFY(help.out.contains("--version"));

        // A wrong option is told apart from success by exit code 2, and the message goes to the
        // error stream.
        const Run wrong = runQuilltide({QStringLiteral("--frobnicate")}, headless());
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY(wrong.err.startsWith("quilltide: unknown option: --frobnicate\n"));
    }

    void dataFolderFailuresEndStartUp_data() {
        QTest::addColumn<bool>("underAFile");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("cannot create")
            << true << QByteArray("failed to create app local data directory");
        QTest::newRow("cannot resolve")
            << false << QByteArray("could not resolve app local data path");
    }
    void dataFolderFailuresEndStartUp() {
        QFETCH(bool, underAFile);
        QFETCH(QByteArray, message);
        quilltide::test::TempDataDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A regular file stands where a parent folder would have to be, so creating file/data
        // fails whatever rights the user has.
        if (underAFile) {
            QFile blocker(data.path() + QStringLiteral("/file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"),
                               blocker.fileName() + QStringLiteral("/data"));
        } else {
            // All three have to go, since one inherited from the surrounding session could still
            // supply a location.
            for (const char *name : {"QUILLTIDE_DATA_DIR", "XDG_DATA_HOME", "HOME"})
                environment.remove(QString::fromLatin1(name));
        }
        const Run run = runQuilltide({}, environment);
        QVERIFY(run.exitCode != 0);
        // The message has to be a whole line of its own, but other lines, such as warnings from
        // Qt, may stand around it.
        QVERIFY2(run.err.split('\n').contains(message), run.err.constData());
    }

    void firstStartCreatesTheDataFolder() {
        quilltide::test::TempDataDir data;
        const QString folder = data.path() + QStringLiteral("/first/start");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), folder);
        // If a check below fails and returns early, the destructor of QProcess kills the program,
        // so none is left running.
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLTIDE_EXECUTABLE), QStringList());
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/quilltide.log")),
                                 30000);
        // The shortcut route, chosen before the log file was open, is in it.
        const auto logText = [&] {
            // A log that cannot be opened yet reads as empty, which keeps the polling below going
            // instead of failing at once.
            QFile log(folder + QStringLiteral("/quilltide.log"));
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };
        // The file can exist before this line is written, so the whole log is read again on each
        // try, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Global shortcuts go through "), 30000);
        // Shows that the program stayed up after writing its log and did not end in an error.
        QCOMPARE(process.state(), QProcess::Running);
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
    }
};

// The test process itself needs no GUI; only the program it starts does.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

// Second starts of the real executable on one data folder.
#include "host/instance/singleinstance.h"

#include "tempdatadir.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace quilltide;

namespace {

constexpr int kStartTimeoutMs = 60000;

QProcessEnvironment environmentFor(const test::TempDataDir &data) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), data.path());
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

std::unique_ptr<QProcess> start(const test::TempDataDir &data, const QStringList &arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environmentFor(data));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments);
    return process;
}

// Runs a start to its end; its exit code, or -1 when it did not end.
int finish(QProcess &process) {
    if (!process.waitForFinished(kStartTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray logOf(const test::TempDataDir &data) {
    QFile log(data.path() + QStringLiteral("/quilltide.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Whether a window listens on `path` (a socket left by a killed run refuses connections).
bool answers(const QString &path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("activate\n");
    while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
    }
    return socket.readLine() == "ok\n";
}

void stop(QProcess &process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class TestSecondStart final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartsGoToTheRunningWindow() {
        test::TempDataDir data;
        const QString socket = SingleInstance(data.path()).socketPath();
        auto first = start(data, {});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), kStartTimeoutMs);

        auto second = start(data, {});
        QCOMPARE(finish(*second), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(data).contains("Another start asked for the window"), 10000);

        auto capture = start(data, {QStringLiteral("capture")});
        QCOMPARE(finish(*capture), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(data).contains("Another start asked for a capture"), 10000);
        QCOMPARE(first->state(), QProcess::Running);

        // A run that was killed leaves its lock and socket; the next start takes them over.
        first->kill();
        first->waitForFinished();
        QVERIFY(!answers(socket));
        auto next = start(data, {});
        QTRY_VERIFY_WITH_TIMEOUT(answers(socket), kStartTimeoutMs);
        auto afterCrash = start(data, {});
        QCOMPARE(finish(*afterCrash), 0);
        QCOMPARE(next->state(), QProcess::Running);
        stop(*next);
    }

    // With the window up, a second start and a capture hand it their request from the
    // launcher: neither loads the window's module or Qt Widgets.
    void forwardedStartsLoadNoWindowLibraries() {
        test::TempDataDir data;
        const QString socket = SingleInstance(data.path()).socketPath();
        auto first = start(data, {});
        QTRY_VERIFY_WITH_TIMEOUT(answers(socket), kStartTimeoutMs);
        for (const QStringList &arguments :
             {QStringList{}, QStringList{QStringLiteral("capture")}}) {
            QProcess later;
            QProcessEnvironment environment = environmentFor(data);
            environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
            later.setProcessEnvironment(environment);
            later.setStandardOutputFile(QProcess::nullDevice());
            later.start(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments);
            QCOMPARE(finish(later), 0);
            const QByteArray loaded = later.readAllStandardError();
            QVERIFY2(!loaded.contains("quilltide-window.so"), qPrintable(arguments.join(' ')));
            QVERIFY(!loaded.contains("libQt6Widgets"));
            QVERIFY(!loaded.contains("libQt6Core"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(logOf(data).contains("Another start asked for the window"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(data).contains("Another start asked for a capture"), 10000);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    void captureWithoutARunningWindowStartsOne() {
        test::TempDataDir data;
        const QString socket = SingleInstance(data.path()).socketPath();
        auto capture = start(data, {QStringLiteral("capture")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), kStartTimeoutMs);
        // Without a display there is nothing to copy: the capture ran and ended on a copy
        // keystroke that reached no window (or on no xdotool at all).
        QTRY_VERIFY_WITH_TIMEOUT(logOf(data).contains("The copy keystroke failed:") ||
                                     logOf(data).contains("Failed to simulate copy:"),
                                 10000);
        QCOMPARE(capture->state(), QProcess::Running);
        stop(*capture);
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"

// "Restart Now" as processes: the old instance starts its successor and quits; exactly one
// instance, the new one, runs afterwards. Repeated, since a race shows only now and then.
#include "tempdatadir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace quilltide;

namespace {

// A log that cannot be opened gives an empty list, while an existing but empty one gives a single
// empty entry, since split() returns at least one element. Trimming drops the last newline, so two
// written lines count as 2 and not 3.
QList<QByteArray> generations(const QString &data) {
    QFile log(data + QStringLiteral("/generations.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return log.readAll().trimmed().split('\n');
}

bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may hold spaces
    // or a ')' itself, hence the search for the last one. In "12 (a b) Z 1" that is index 7, and 7
    // + 2 is the Z. A zombie counts as gone, as it keeps its /proc entry until it is reaped.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

class TestRestartHandOver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exactlyTheNewInstanceRunsAfterARestart() {
        for (int round = 0; round < 20; ++round) {
            test::TempDataDir data;
            QFile marker(data.path() + QStringLiteral("/restart-once"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.close();
            // Whatever the outcome, no successor outlives the round.
            const QString path = data.path();
            // Runs on an early return from a failed check too, and before data is destroyed, so
            // the log can still be read. Entry 0 is the first process, which QProcess looks after.
            const auto stopSuccessors = qScopeGuard([path] {
                const QList<QByteArray> lines = generations(path);
                for (qsizetype i = 1; i < lines.size(); ++i)
                    ::kill(pid_t(lines.at(i).split(' ').value(0).toLongLong()), SIGTERM);
            });
            QProcess first;
            first.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            // Not a pipe: the detached successor would keep it open.
            first.setStandardOutputFile(QProcess::nullDevice());
            first.setStandardErrorFile(data.path() + QStringLiteral("/stderr"));
            first.start(QStringLiteral(QUILLTIDE_RESTART_HELPER), {});
            QVERIFY(first.waitForStarted());
            const qint64 firstPid = first.processId();
            QVERIFY2(first.waitForFinished(20000), "the old instance did not quit");
            QCOMPARE(first.exitCode(), 0);
            // The successor is no child of this process, so its line in the log is the sign that
            // it runs.
            QTRY_COMPARE_WITH_TIMEOUT(generations(data.path()).size(), 2, 15000);
            const QList<QByteArray> lines = generations(data.path());
            QCOMPARE(lines.at(0), QByteArray::number(firstPid) + " primary");
            const QList<QByteArray> second = lines.at(1).split(' ');
            QCOMPARE(second.value(1), QByteArray("primary"));
            const qint64 successor = second.value(0).toLongLong();
            QVERIFY(successor != firstPid);
            QVERIFY(alive(successor));
            ::kill(pid_t(successor), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!alive(successor), 10000);
        }
    }
};

QTEST_GUILESS_MAIN(TestRestartHandOver)
#include "tst_restarthandover.moc"

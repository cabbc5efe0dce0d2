/*
 * Starts a child process, feeds it its whole input, then polls it with QTest::qWait, which keeps
 * this thread's events running meanwhile. Output is read once the process has stopped. A run
 * killed at the deadline therefore still returns what it had written by then.
 */
#include "commandrun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace quilltide::test {

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const CommandOptions &options) {
    QProcess process;
    if (!options.environment.isEmpty())
        process.setProcessEnvironment(options.environment);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (options.childModifier)
        process.setChildProcessModifier(options.childModifier);
    process.start(program, arguments);
    process.write(options.input);
    process.closeWriteChannel();
    CommandResult result;
    QDeadlineTimer deadline(options.timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        result.timedOut = true;
    }
    // exitStatus() is NormalExit even for a process that never started, so FailedToStart needs its
    // own check to end up as -1.
    const bool ended = process.error() != QProcess::FailedToStart && !result.timedOut &&
                       process.exitStatus() == QProcess::NormalExit;
    result.exitCode = ended ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace quilltide::test

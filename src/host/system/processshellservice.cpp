/*
 * Runs one child process per call and returns its output with an exit code or a signal. The scope
 * is consulted before anything starts; the coroutine then feeds stdin and awaits state changes
 * while a timer stands by to kill the process. A refusal, a failed start and a timeout throw,
 * whereas a non-zero exit code or a crash is an ordinary result.
 */
#include "host/system/processshellservice.h"

#include "host/error.h"

#include "host/nextsignal.h"

#include <QProcess>
#include <QTimer>

#include <csignal>

namespace quilltide {

ProcessShellService::ProcessShellService(ShellScope scope, std::chrono::milliseconds timeLimit)
    : m_scope(std::move(scope))
    , m_timeLimit(timeLimit) {}

QCoro::Task<ShellOutput> ProcessShellService::run(QString program, QStringList arguments) {
    return runWithInput(std::move(program), std::move(arguments), {});
}

QCoro::Task<ShellOutput> ProcessShellService::runWithInput(QString program, QStringList arguments,
                                                           QByteArray input) {
    if (const auto refusal = m_scope.refusal(program, arguments))
        throw Error(*refusal);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!input.isEmpty())
        process.write(input);
    // Closed after the input: an open stdin could keep a program waiting forever.
    process.closeWriteChannel();
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &process, [&process, &timedOut] {
        // Recorded because a killed process otherwise looks like one that crashed by itself.
        timedOut = true;
        process.kill();
    });
    limit.start(m_timeLimit);
    // The signal also fires on the way from starting to running, hence the loop. A start that has
    // already failed skips it.
    while (process.state() != QProcess::NotRunning)
        co_await nextSignal(&process, &QProcess::stateChanged);
    limit.stop();
    if (process.error() == QProcess::FailedToStart)
        throw Error(QStringLiteral("Failed to run %1: %2").arg(program, process.errorString()));
    // The limit is shown in seconds with its fraction: 5000 ms reads as 5, 1500 ms as 1.5.
    if (timedOut)
        throw Error(QStringLiteral("%1 did not finish within %2 seconds and was stopped")
                        .arg(program)
                        .arg(static_cast<double>(m_timeLimit.count()) / 1000.0));

    ShellOutput output;
    output.stdoutBytes = process.readAllStandardOutput();
    output.stderrBytes = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) {
        output.code = process.exitCode();
    } else {
        // QProcess keeps the signal number in exitCode() after a crash exit on Unix.
        output.signal = process.exitCode() > 0 ? process.exitCode() : SIGKILL;
    }
    co_return output;
}

} // namespace quilltide

#include "host/desktop/processshellservice.h"

#include "host/error.h"

#include <QProcess>

#include "host/nextsignal.h"

#include <csignal>

namespace quilltide {

ProcessShellService::ProcessShellService(ShellScope scope)
    : m_scope(std::move(scope)) {}

QCoro::Task<ShellOutput> ProcessShellService::run(QString program, QStringList arguments) {
    if (const auto refusal = m_scope.refusal(program, arguments))
        throw Error(*refusal);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // The scripts take no input; an open stdin could keep one waiting forever.
    process.closeWriteChannel();
    while (process.state() != QProcess::NotRunning)
        co_await nextSignal(&process, &QProcess::stateChanged);
    if (process.error() == QProcess::FailedToStart)
        throw Error(QStringLiteral("Failed to run %1: %2").arg(program, process.errorString()));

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

#include "host/instance/restarthandover.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace quilltide {

namespace {

constexpr char kVariable[] = "QUILLTIDE_RESTART_AFTER_PID";

// Ended, or a zombie its parent has not reaped yet.
bool ended(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the state follows the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

QProcessEnvironment RestartHandOver::successorEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kVariable),
                       QString::number(QCoreApplication::applicationPid()));
    return environment;
}

bool RestartHandOver::awaitPredecessor(std::chrono::milliseconds limit) {
    bool ok = false;
    const qint64 pid = qEnvironmentVariable(kVariable).toLongLong(&ok);
    // Not handed on to anything this process starts in turn.
    qunsetenv(kVariable);
    if (!ok || pid <= 1 || pid == QCoreApplication::applicationPid())
        return true;
    const QDeadlineTimer deadline(limit);
    while (!ended(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace quilltide

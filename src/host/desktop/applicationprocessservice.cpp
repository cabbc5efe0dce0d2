/*
 * Restarts the application by launching a detached copy with the same arguments and then quitting
 * through the event loop.
 */
#include "host/desktop/applicationprocessservice.h"

#include "host/error.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace quilltide {

QCoro::Task<> ApplicationProcessService::restart() {
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program name, which is passed separately. A failed start throws before the
    // quit is queued, so this process keeps running.
    if (!QProcess::startDetached(program, QCoreApplication::arguments().mid(1)))
        throw Error(QStringLiteral("Could not start %1").arg(program));
    // Quit after the caller has had its answer.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    co_return;
}

} // namespace quilltide

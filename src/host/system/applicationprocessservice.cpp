#include "host/system/applicationprocessservice.h"

#include "host/error.h"
#include "host/instance/restarthandover.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quilltide {

QCoro::Task<> ApplicationProcessService::restart() {
    const QString program = QCoreApplication::applicationFilePath();
    // The new process waits for this one to end before it claims the single instance.
    QProcess successor;
    successor.setProgram(program);
    successor.setArguments(QCoreApplication::arguments().mid(1));
    successor.setProcessEnvironment(RestartHandOver::successorEnvironment());
    if (!successor.startDetached())
        throw Error(QStringLiteral("Could not start %1").arg(program));
    // Quit after the caller has had its answer.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    co_return;
}

void ApplicationProcessService::releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace quilltide

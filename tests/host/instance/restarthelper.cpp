// A stand-in for the window in the restart test: claims the single instance as the window
// does, records the outcome, and restarts itself once when asked, through the real process
// service. Its teardown is slowed down, as a window's closing can be.
#include "host/instance/restarthandover.h"
#include "host/instance/singleinstance.h"
#include "host/system/applicationprocessservice.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

using namespace quilltide;

namespace {

void record(const QString &log, const QByteArray &line) {
    QFile out(log);
    if (out.open(QIODevice::Append))
        out.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + line + '\n');
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString data = qEnvironmentVariable("QUILLTIDE_DATA_DIR");
    const QString log = data + QStringLiteral("/generations.log");
    RestartHandOver::awaitPredecessor();
    SingleInstance instance(data);
    switch (instance.claim(SingleInstance::Request::Activate)) {
    case SingleInstance::Claim::Primary:
        record(log, "primary");
        break;
    case SingleInstance::Claim::Delivered:
        record(log, "delivered");
        return 0;
    default:
        record(log, "unreachable");
        return 1;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, [&instance] {
        instance.release();
        QThread::msleep(300);
    });
    ApplicationProcessService process;
    const QString marker = data + QStringLiteral("/restart-once");
    if (QFile::exists(marker)) {
        QFile::remove(marker);
        QTimer::singleShot(50, &app, [&process] { process.restart(); });
    }
    return app.exec();
}

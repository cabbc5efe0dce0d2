// The measured side of bench_firstframe: the application's window started exactly as the
// program starts it (host, services, window, content), on the data folder named by
// QUILLTIDE_DATA_DIR. It prints "frame" once the window's first frame is painted, with the
// peak resident memory so far ("peak-frame <KiB>"), then waits for the history load to end
// and prints "loaded <chats>" and "peak <KiB>" before it exits; with QUILLTIDE_BENCH_IDLE_MS set
// it idles that long first and prints the resident memory then ("resident <KiB>").
#include "host/hostapplication.h"
#include "host/logging.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "host/system/allocatortuning.h"
#include "host/vault/sodiumvaultservice.h"
#include "refine/appcore.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cstdio>

using namespace quilltide;

namespace {

long long statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

long long peakKiB() {
    return statusKiB("VmHWM:");
}

QPointer<MainWindowContent> g_content;

void reportWhenLoaded() {
    if (!g_content || !g_content->core().store().state().historyLoaded) {
        QTimer::singleShot(5, reportWhenLoaded);
        return;
    }
    std::printf("loaded %lld\npeak %lld\n",
                static_cast<long long>(g_content->core().store().state().history.size()),
                peakKiB());
    std::fflush(stdout);
    // Asked for, the window idles a while after the load and reports what it then holds.
    const int idleMs = qEnvironmentVariableIntValue("QUILLTIDE_BENCH_IDLE_MS");
    if (idleMs <= 0) {
        QCoreApplication::exit(0);
        return;
    }
    QTimer::singleShot(idleMs, [] {
        std::printf("resident %lld\n", statusKiB("VmRSS:"));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

// Waits for the first paint of the window `main` (its children follow in the same pass).
class FirstFrame final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() &&
            watched->objectName() == QLatin1StringView("main")) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("frame\npeak-frame %lld\n", peakKiB());
                std::fflush(stdout);
                reportWhenLoaded();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv) {
    // As the window's process entry does.
    AllocatorTuning::forLongRun();
    Logging::install();
    Logging::setEchoToStandardError(false);
    QApplication app(argc, argv);
    FirstFrame frame;
    app.installEventFilter(&frame);

    ServiceFactories factories;
    factories.vault = [](const QString &saltPath) {
        return std::make_unique<SodiumVaultService>(saltPath);
    };
    factories.database = [](const DataPaths &paths) {
        return std::make_unique<SqliteDatabaseService>(paths.databaseFile());
    };
    HostApplication host(std::move(factories));
    return host.run([](HostServices &services, HostCommands &commands, const DataPaths &paths,
                       QWidget *parent) {
        auto *content = new MainWindowContent(services, commands, paths, parent);
        g_content = content;
        return content;
    });
}

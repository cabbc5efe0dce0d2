/*
 * Runs the update steps as coroutines over the host's services and turns the updater's download
 * events into DownloadProgress values for the caller. Host errors are logged where they are
 * caught; a failed check, download or relaunch then goes on to the caller, while a failed version
 * query or autostart change does not. The install makes its own check, so it needs no result from
 * an earlier check().
 */
#include "ui/update/updateoperations.h"

#include "host/error.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "host/logging.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>

namespace quilltide {

namespace {

// Host failures without a message get the fallback text.
QString messageOr(const Error &error, const QString &fallback) {
    return error.message().isEmpty() ? fallback : error.message();
}

} // namespace

// Only references are kept, so both objects must outlive this one and any coroutine still running
// on it.
UpdateOperations::UpdateOperations(HostServices &services, HostCommands &commands)
    : m_services(services)
    , m_commands(commands) {}

QCoro::Task<QString> UpdateOperations::version() {
    try {
        co_return co_await m_commands.invoke(QStringLiteral("get_app_version"));
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote() << "Failed to get app version:" << error.message();
        co_return QStringLiteral("Unknown");
    }
}

QCoro::Task<UpdateCheckResult> UpdateOperations::check() {
    std::optional<UpdateInfo> info;
    try {
        info = co_await m_services.updater().check();
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote() << "Failed to check for updates:" << error.message();
        // Logged here, then passed on unchanged, so the caller sees the updater's own message.
        throw;
    }
    UpdateCheckResult result;
    if (info) {
        result.available = true;
        result.currentVersion = info->currentVersion;
        result.version = info->version;
        result.date = info->date;
        result.body = info->body;
        result.notInstallable = info->notInstallable;
        co_return result;
    }
    // Without an update there is no info to take the running version from, so the host is asked.
    // version() answers "Unknown" on a host error, so that does not turn a successful check into a
    // failed one.
    result.currentVersion = co_await version();
    co_return result;
}

QCoro::Task<>
UpdateOperations::downloadAndInstall(std::function<void(const DownloadProgress &)> onProgress) {
    try {
        // Checks afresh, since the updater's download needs an UpdateInfo and check() hands out
        // only a copy of its fields. When nothing is found the coroutine ends before the first
        // onProgress call.
        const std::optional<UpdateInfo> info = co_await m_services.updater().check();
        if (!info)
            co_return;
        qCInfo(lcUpdater).noquote()
            << QStringLiteral("Downloading update %1...").arg(info->version);
        // The counters are shared because the lambda captures by value: every copy of the
        // std::function must add to the same sum, and the captured pointers let a const call
        // operator change it.
        auto downloaded = std::make_shared<qint64>(0);
        auto total = std::make_shared<std::optional<qint64>>();
        // Reports an empty state at once, before the host sends its first event.
        onProgress({0, std::nullopt, 0});
        // Named before co_await: gcc 12 mishandles a lambda temporary there.
        std::function<void(const DownloadEvent &)> onEvent = [=](const DownloadEvent &event) {
            switch (event.kind) {
            case DownloadEvent::Kind::Started:
                *total = event.contentLength;
                qCInfo(lcUpdater).noquote()
                    << QStringLiteral("Download started, total size: %1 bytes")
                           .arg(*total ? QString::number(**total) : QStringLiteral("unknown"));
                onProgress({0, *total, 0});
                break;
            case DownloadEvent::Kind::Progress: {
                *downloaded += event.chunkLength;
                // Chunks are increments, so they are summed first: two chunks of 512 bytes out of
                // 2048 report 1024 and 50 percent.
                const int percent = percentOf(*downloaded, *total);
                qCInfo(lcUpdater).noquote()
                    << QStringLiteral("Downloaded %1 of %2 bytes (%3%)")
                           .arg(*downloaded)
                           .arg(*total ? QString::number(**total) : QStringLiteral("?"))
                           .arg(percent);
                onProgress({*downloaded, *total, percent});
                break;
            }
            case DownloadEvent::Kind::Finished: {
                qCInfo(lcUpdater).noquote() << "Download finished";
                // Without an announced length the bytes received stand in for the total, so 3000
                // bytes of unknown size end as 3000 of 3000 at 100 percent, although percentOf()
                // gave 0 until then.
                const qint64 size = total->value_or(*downloaded);
                onProgress({size, size, 100});
                break;
            }
            }
        };
        co_await m_services.updater().downloadAndInstall(*info, std::move(onEvent));
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote()
            << "Failed to download and install update:" << error.message();
        throw;
    }
    // Asked only now, after the install succeeded. With no callback set, autostart is enabled.
    if (m_startAtLoginDeclined && m_startAtLoginDeclined()) {
        qCInfo(lcUpdater).noquote()
            << "Update installed successfully; autostart stays off as the user chose";
        co_return;
    }
    qCInfo(lcUpdater).noquote() << "Update installed successfully, enabling autostart...";
    // The update is already in place here, so an autostart failure is logged and the install still
    // counts as successful.
    try {
        co_await m_services.autostart().enable();
        qCInfo(lcUpdater).noquote() << "Autostart enabled";
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote() << "Failed to enable autostart:" << error.message();
    }
}

QCoro::Task<> UpdateOperations::relaunch() {
    try {
        qCInfo(lcUpdater).noquote() << "Relaunching application...";
        QTimer pause;
        pause.setSingleShot(true);
        // Started before the await, because QCoro does not wait on an inactive timer. The
        // coroutine is suspended for these 100 ms and the event loop keeps running.
        pause.start(100);
        co_await pause;
        co_await m_services.process().restart();
        qCInfo(lcUpdater).noquote() << "Relaunch command sent successfully";
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote() << "Failed to relaunch application:" << error.message();
        throw Error(QStringLiteral("Relaunch failed: ") +
                    messageOr(error, QStringLiteral("Unknown error")));
    }
}

void UpdateOperations::cancel() {
    m_services.updater().cancel();
}

QString UpdateOperations::formatBytes(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char *const kUnits[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    double value = double(bytes);
    // Divides by 1024 until the value fits or GB is reached, the last unit: 1536 becomes 1.5 KB,
    // while 2048 GB stays in GB.
    while (unit < 3 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    QString number = QString::number(std::round(value * 10.0) / 10.0, 'f', 1);
    // Whole values lose their decimal, so "1.0" becomes "1" and 1000 bytes read "1000 B".
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

// Rounds to the nearest whole number: 2 of 3 bytes give 67, and 997 of 1000 already give 100, so
// 100 alone does not mean the download has finished. A missing or zero total returns 0 before the
// division.
int UpdateOperations::percentOf(qint64 downloaded, std::optional<qint64> total) {
    if (!total || *total <= 0)
        return 0;
    return int(std::lround(double(downloaded) / double(*total) * 100.0));
}

} // namespace quilltide

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quilltide {

class HostCommands;
class HostServices;

struct UpdateCheckResult {
    bool available = false;
    QString currentVersion;
    QString version;
    std::optional<QString> date;
    std::optional<QString> body;
    // Why this copy cannot install the update itself: the dialog then offers the website.
    std::optional<QString> notInstallable;
};

struct DownloadProgress {
    qint64 downloaded = 0;
    std::optional<qint64> contentLength;
    int percent = 0;

    bool operator==(const DownloadProgress &) const = default;
};

// The window's update operations on top of the host's updater: version query, update check,
// download and install with progress, relaunch. Every step logs the fixed lines.
class UpdateOperations final {
public:
    UpdateOperations(HostServices &services, HostCommands &commands);

    // The running version, or "Unknown" when the host cannot say.
    QCoro::Task<QString> version();
    // Fails with the check's error.
    QCoro::Task<UpdateCheckResult> check();
    // Completes normally also when the second check finds nothing to install.
    QCoro::Task<> downloadAndInstall(std::function<void(const DownloadProgress &)> onProgress);
    // Does not come back when the restart works; fails with "Relaunch failed: ...".
    QCoro::Task<> relaunch();
    // Stops the check or download in progress; it then fails with updateCancelledMessage().
    void cancel();

    // Asked after an installed update: true leaves start at login off, as the user set it.
    void setStartAtLoginDeclined(std::function<bool()> declined) {
        m_startAtLoginDeclined = std::move(declined);
    }

    // "0 B", "1000 B", "1.5 KB", "1 MB".
    static QString formatBytes(qint64 bytes);
    // downloaded / total as a whole percentage; 0 while the total is unknown.
    static int percentOf(qint64 downloaded, std::optional<qint64> total);

private:
    HostServices &m_services;
    HostCommands &m_commands;
    std::function<bool()> m_startAtLoginDeclined;
};

} // namespace quilltide

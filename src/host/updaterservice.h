#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quilltide {

struct UpdateInfo {
    QString currentVersion;
    QString version;
    std::optional<QString> date;
    std::optional<QString> body;
    QString downloadUrl;
    QString signature;
    // The manifest's address: the archive must come from the same server.
    QString manifestUrl;
    // Why this copy cannot replace itself (a package, a shared folder...), in one line; the
    // user is then sent to the website instead.
    std::optional<QString> notInstallable;
};

// Download events in the order they happen: Started (contentLength), Progress (chunkLength),
// Finished.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<qint64> contentLength;
    qint64 chunkLength = 0;
};

// The failure of a check or download the user cancelled.
inline QString updateCancelledMessage() {
    return QStringLiteral("Cancelled");
}

// Checks the signed release manifest and installs updates.
class UpdaterService {
public:
    virtual ~UpdaterService() = default;

    // nullopt when the manifest's version is not newer than the running one.
    virtual QCoro::Task<std::optional<UpdateInfo>> check() = 0;
    // Downloads, verifies the signature and installs; nothing is installed on failure.
    virtual QCoro::Task<>
    downloadAndInstall(UpdateInfo update, std::function<void(const DownloadEvent &)> onEvent) = 0;
    // Stops the check or download in progress, which then fails with "Cancelled"; nothing is
    // installed.
    virtual void cancel() = 0;
};

} // namespace quilltide

#pragma once

#include "host/httpservice.h"
#include "host/update/bundleinstaller.h"
#include "host/updaterservice.h"

#include <QList>
#include <QUrl>

#include <chrono>

#include <memory>

namespace quilltide {

struct UpdaterConfig {
    // HTTPS addresses of latest.json, tried in order.
    QList<QUrl> endpoints;
    // Base64 of the minisign public key file's text.
    QByteArray publicKey;
    // This build's member of the manifest's "platforms", e.g. "linux-x86_64".
    QString platform;
    QString currentVersion;
    // Larger archives are refused before and while downloading.
    qint64 maxArchiveSize = 512LL * 1024 * 1024;
    // A download slower than this over the window is given up as stalled.
    qint64 minBytesPerSecond = 1024;
    std::chrono::milliseconds stallWindow{30000};
};

// The updater service: reads the release manifest, downloads the archive through the HTTP
// service (so the allow-list applies) and only from the server the manifest came from,
// verifies its minisign signature and the version its trusted comment names, and only then
// hands it to the bundle installer.
class ReleaseUpdater final : public UpdaterService {
public:
    ReleaseUpdater(HttpService &http, UpdaterConfig config, BundleInstaller installer);

    // The configuration chosen when the build was configured, for the running program.
    static UpdaterConfig configFromBuild();

    QCoro::Task<std::optional<UpdateInfo>> check() override;
    QCoro::Task<> downloadAndInstall(UpdateInfo update,
                                     std::function<void(const DownloadEvent &)> onEvent) override;
    void cancel() override;

    // The release tool signs "quilltide <version>" as the trusted comment: an older archive
    // served under a newer version number is refused. Throws Error.
    static void checkSignedVersion(const QByteArray &trustedComment, const QString &version);
    // Why the archive's address is refused for a manifest from manifestUrl, or nullopt: only
    // HTTPS on the release server's own host and port.
    static std::optional<QString> addressRefusal(const QUrl &archive, const QUrl &manifestUrl);

private:
    QCoro::Task<QByteArray> fetchManifest(QUrl endpoint);
    bool cancelledSince(quint64 run) const { return m_cancelledRun >= run; }

    HttpService &m_http;
    UpdaterConfig m_config;
    std::shared_ptr<BundleInstaller> m_installer;
    // Each check or download is a run; cancel() ends the runs started before it.
    quint64 m_runs = 0;
    quint64 m_cancelledRun = 0;
    HttpResponse *m_active = nullptr;
};

} // namespace quilltide

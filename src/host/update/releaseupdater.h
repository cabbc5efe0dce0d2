#pragma once

#include "host/httpservice.h"
#include "host/update/bundleinstaller.h"
#include "host/updaterservice.h"

#include <QList>
#include <QUrl>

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
};

// The updater service: reads the release manifest, downloads the archive through the HTTP
// service (so the allow-list applies), verifies its minisign signature and only then hands it
// to the bundle installer.
class ReleaseUpdater final : public UpdaterService {
public:
    ReleaseUpdater(HttpService &http, UpdaterConfig config, BundleInstaller installer);

    // The configuration chosen when the build was configured, for the running program.
    static UpdaterConfig configFromBuild();

    QCoro::Task<std::optional<UpdateInfo>> check() override;
    QCoro::Task<> downloadAndInstall(UpdateInfo update,
                                     std::function<void(const DownloadEvent &)> onEvent) override;

private:
    QCoro::Task<QByteArray> fetchManifest(QUrl endpoint);

    HttpService &m_http;
    UpdaterConfig m_config;
    std::shared_ptr<BundleInstaller> m_installer;
};

} // namespace quilltide

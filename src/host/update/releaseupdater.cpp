#include "host/update/releaseupdater.h"

#include "buildconfig.h"
#include "host/appidentity.h"
#include "host/error.h"
#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"
#include "host/update/minisignverifier.h"
#include "host/update/semanticversion.h"
#include "host/update/updatemanifest.h"
#include "host/workerjob.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace quilltide {

namespace {

constexpr qsizetype kMaxManifestSize = 1024 * 1024;
constexpr std::chrono::seconds kIdleTimeout{60};

std::unique_ptr<HttpResponse> ensureOk(std::unique_ptr<HttpResponse> response,
                                       const QString &what) {
    if (response->status() != 200)
        throw Error(QStringLiteral("%1 answered %2 %3")
                        .arg(what)
                        .arg(response->status())
                        .arg(response->statusText()));
    return response;
}

} // namespace

ReleaseUpdater::ReleaseUpdater(HttpService &http, UpdaterConfig config, BundleInstaller installer)
    : m_http(http)
    , m_config(std::move(config))
    , m_installer(std::make_shared<BundleInstaller>(std::move(installer))) {}

UpdaterConfig ReleaseUpdater::configFromBuild() {
    UpdaterConfig config;
    config.endpoints = {QUrl(QStringLiteral(QUILLTIDE_UPDATE_ENDPOINT))};
    config.publicKey = QByteArrayLiteral(QUILLTIDE_UPDATE_PUBKEY);
    // "linux-x86_64": the OS and architecture of this build.
    QString architecture = QSysInfo::buildCpuArchitecture();
    if (architecture == QLatin1String("x86_64") || architecture == QLatin1String("amd64"))
        architecture = QStringLiteral("x86_64");
    else if (architecture == QLatin1String("arm64"))
        architecture = QStringLiteral("aarch64");
    config.platform = QSysInfo::kernelType() + QLatin1Char('-') + architecture;
    config.currentVersion = identity::version();
    return config;
}

QCoro::Task<QByteArray> ReleaseUpdater::fetchManifest(QUrl endpoint) {
    if (endpoint.scheme() != QLatin1String("https"))
        throw Error(QStringLiteral("Update endpoints must use HTTPS: %1").arg(endpoint.toString()));
    HttpRequest request;
    request.url = endpoint;
    request.idleTimeout = kIdleTimeout;
    auto response =
        ensureOk(co_await m_http.send(std::move(request)), QStringLiteral("The release host"));
    QByteArray body;
    // (gcc 12 destroys a variable declared in a co_await loop condition twice.)
    for (;;) {
        std::optional<QByteArray> chunk = co_await response->readChunk();
        if (!chunk)
            break;
        body += *chunk;
        if (body.size() > kMaxManifestSize) {
            response->cancel();
            throw Error(QStringLiteral("The update manifest is too large"));
        }
    }
    co_return body;
}

QCoro::Task<std::optional<UpdateInfo>> ReleaseUpdater::check() {
    const std::optional<SemanticVersion> current = SemanticVersion::parse(m_config.currentVersion);
    if (!current)
        throw Error(QStringLiteral("The running version is not a semantic version"));
    std::optional<UpdateManifest> manifest;
    QString lastError = QStringLiteral("No update endpoint is configured");
    for (const QUrl &endpoint : std::as_const(m_config.endpoints)) {
        try {
            manifest = UpdateManifest::parse(co_await fetchManifest(endpoint), m_config.platform);
            break;
        } catch (const Error &error) {
            lastError = error.message();
        }
    }
    if (!manifest)
        throw Error(lastError);
    if (!(*current < manifest->version()))
        co_return std::nullopt;
    UpdateInfo info;
    info.currentVersion = m_config.currentVersion;
    info.version = manifest->version().toString();
    info.date = manifest->publishedAt();
    info.body = manifest->notes();
    info.downloadUrl = manifest->url().toString(QUrl::FullyEncoded);
    info.signature = manifest->signature();
    co_return info;
}

QCoro::Task<>
ReleaseUpdater::downloadAndInstall(UpdateInfo update,
                                   std::function<void(const DownloadEvent &)> onEvent) {
    // Everything that can be refused without the network is refused first.
    const MinisignPublicKey key = MinisignPublicKey::fromBase64KeyFile(m_config.publicKey);
    const MinisignSignature signature = MinisignSignature::fromBase64(update.signature.toLatin1());
    const QUrl url(update.downloadUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        throw Error(QStringLiteral("The update's address is not an HTTPS URL"));
    std::shared_ptr<BundleInstaller> installer = m_installer;
    // A package-owned or unbundled program fails here, before anything is downloaded.
    // Jobs are named before co_await: gcc 12 mishandles a lambda temporary there.
    auto findBundle = [installer] {
        installer->bundleFolder();
    };
    co_await runOnWorker(nullptr, std::move(findBundle));

    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid())
        throw Error(QStringLiteral("Cannot create a folder for the download: %1")
                        .arg(folder->errorString()));
    const QString archivePath = folder->filePath(QStringLiteral("update.tar.gz"));
    auto file = std::make_shared<QFile>(archivePath);
    if (!file->open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write the download: %1").arg(file->errorString()));

    HttpRequest request;
    request.url = url;
    request.idleTimeout = kIdleTimeout;
    auto response =
        ensureOk(co_await m_http.send(std::move(request)), QStringLiteral("The download"));
    DownloadEvent started;
    bool lengthOk = false;
    const qint64 length = response->header("Content-Length").trimmed().toLongLong(&lengthOk);
    if (lengthOk && length >= 0)
        started.contentLength = length;
    if (started.contentLength && *started.contentLength > m_config.maxArchiveSize) {
        response->cancel();
        throw Error(QStringLiteral("The update is larger than allowed"));
    }
    onEvent(started);
    qint64 received = 0;
    for (;;) {
        std::optional<QByteArray> chunk = co_await response->readChunk();
        if (!chunk)
            break;
        const QByteArray bytes = std::move(*chunk);
        received += bytes.size();
        if (received > m_config.maxArchiveSize) {
            response->cancel();
            throw Error(QStringLiteral("The update is larger than allowed"));
        }
        auto write = [file, bytes] {
            if (file->write(bytes) != bytes.size())
                throw Error(
                    QStringLiteral("Cannot write the download: %1").arg(file->errorString()));
        };
        co_await runOnWorker(nullptr, std::move(write));
        DownloadEvent progress;
        progress.kind = DownloadEvent::Kind::Progress;
        progress.chunkLength = bytes.size();
        onEvent(progress);
    }
    DownloadEvent finished;
    finished.kind = DownloadEvent::Kind::Finished;
    onEvent(finished);

    auto verifyAndInstall = [file, folder, archivePath, signature, key, installer] {
        if (!file->flush())
            throw Error(QStringLiteral("Cannot write the download: %1").arg(file->errorString()));
        file->close();
        // Verified before a single entry is unpacked.
        MinisignVerifier::verifyFile(archivePath, signature, key);
        installer->install(archivePath);
    };
    co_await runOnWorker(nullptr, std::move(verifyAndInstall));
}

} // namespace quilltide

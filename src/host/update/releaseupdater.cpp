/*
 * Finds a newer release, downloads its archive and hands it to the installer, as coroutines that
 * move disk work to a worker. check() takes the first manifest that can be fetched and parsed, and
 * returns an UpdateInfo whose text fields come back into downloadAndInstall(), which tests them
 * again. The order there matters: the signed version name and the address, the installer's own
 * refusal, the download, the signature, and last the install. Runs are numbered, so cancel() marks
 * those started so far, and waiting code compares its own number when it resumes.
 */
#include "host/update/releaseupdater.h"

#include "buildconfig.h"
#include "host/appidentity.h"
#include "host/error.h"
#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"
#include "host/update/minisignverifier.h"
#include "host/update/semanticversion.h"
#include "host/update/stallwatch.h"
#include "host/update/updatemanifest.h"
#include "host/workerjob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>

namespace quilltide {

namespace {

constexpr qsizetype kMaxManifestSize = 1024 * 1024;
constexpr std::chrono::seconds kIdleTimeout{60};

// Only a plain 200 passes. The response is cancelled first because its body will not be read, and
// trimmed() drops the space left over when the status text is empty.
void ensureOk(HttpResponse &response, const QString &what) {
    if (response.status() != 200) {
        response.cancel();
        throw Error(QStringLiteral("%1 answered %2 %3")
                        .arg(what)
                        .arg(response.status())
                        .arg(response.statusText())
                        .trimmed());
    }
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
    // Qt's "arm64" becomes "aarch64", as in "linux-aarch64"; an architecture not listed here
    // passes through unchanged.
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
        throw Error(QStringLiteral("The update server's address is not HTTPS: %1")
                        .arg(endpoint.toString()));
    const quint64 run = ++m_runs;
    HttpRequest request;
    request.url = endpoint;
    request.idleTimeout = kIdleTimeout;
    std::unique_ptr<HttpResponse> response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const Error &error) {
        // This run has not set m_active while send() waits, so a cancel in that time is only
        // recorded by number and takes effect here or just below.
        if (cancelledSince(run))
            throw Error(updateCancelledMessage());
        throw Error(QStringLiteral("Cannot reach the release server: %1").arg(error.message()));
    }
    if (cancelledSince(run))
        throw Error(updateCancelledMessage());
    ensureOk(*response, QStringLiteral("The release server"));
    QByteArray body;
    // The raw pointer lets cancel() reach the response while a read waits. It must be cleared
    // before the response is destroyed.
    m_active = response.get();
    try {
        // (gcc 12 destroys a variable declared in a co_await loop condition twice.)
        for (;;) {
            std::optional<QByteArray> chunk = co_await response->readChunk();
            if (!chunk)
                break;
            body += *chunk;
            // Leaving the loop instead of throwing keeps the size error out of the catch below,
            // which would report it as an unreachable server. A body of exactly the limit is still
            // accepted.
            if (body.size() > kMaxManifestSize)
                break;
        }
    } catch (const Error &error) {
        m_active = nullptr;
        if (cancelledSince(run))
            throw Error(updateCancelledMessage());
        throw Error(QStringLiteral("Cannot reach the release server: %1").arg(error.message()));
    }
    m_active = nullptr;
    if (body.size() > kMaxManifestSize) {
        response->cancel();
        throw Error(QStringLiteral("The update manifest is too large"));
    }
    co_return body;
}

QCoro::Task<std::optional<UpdateInfo>> ReleaseUpdater::check() {
    const std::optional<SemanticVersion> current = SemanticVersion::parse(m_config.currentVersion);
    if (!current)
        throw Error(QStringLiteral("The running version is not a semantic version"));
    std::optional<UpdateManifest> manifest;
    QUrl source;
    QString lastError = QStringLiteral("No update server is configured");
    // The first endpoint with a usable manifest wins; later ones are not asked, even if they would
    // offer a newer version. With an empty list, the message set above is the one thrown.
    for (const QUrl &endpoint : std::as_const(m_config.endpoints)) {
        try {
            manifest = UpdateManifest::parse(co_await fetchManifest(endpoint), m_config.platform);
            source = endpoint;
            break;
        } catch (const Error &error) {
            // A cancel is recognised by its message and must end the whole check; otherwise the
            // next endpoint would be tried after the user gave up.
            if (error.message() == updateCancelledMessage())
                throw;
            lastError = error.message();
        }
    }
    if (!manifest)
        throw Error(lastError);
    // An equal or older version means no update. This comes before the address check, so the
    // address of such a release does not matter.
    if (!(*current < manifest->version()))
        co_return std::nullopt;
    if (const std::optional<QString> refusal = addressRefusal(manifest->url(), source))
        throw Error(*refusal);
    UpdateInfo info;
    info.currentVersion = m_config.currentVersion;
    info.version = manifest->version().toString();
    info.date = manifest->publishedAt();
    info.body = manifest->notes();
    info.downloadUrl = manifest->url().toString(QUrl::FullyEncoded);
    info.signature = manifest->signature();
    info.manifestUrl = source.toString(QUrl::FullyEncoded);
    std::shared_ptr<BundleInstaller> installer = m_installer;
    // Jobs are named before co_await: gcc 12 mishandles a lambda temporary there.
    auto whyNot = [installer] {
        return installer->whyNotInstallable();
    };
    // An update that cannot be installed here is still returned, together with the reason;
    // downloadAndInstall() refuses it on the same answer.
    info.notInstallable = co_await runOnWorker(nullptr, std::move(whyNot));
    co_return info;
}

// A cancel during run 3 sets m_cancelledRun to 3, so cancelledSince(3) holds, while the next run
// is number 4 and goes ahead.
void ReleaseUpdater::cancel() {
    m_cancelledRun = m_runs;
    if (m_active)
        m_active->cancel();
}

// The trusted comment is read here before its signature has been checked, which refuses a mismatch
// without a download. verifyFile() later confirms the same comment before the install.
void ReleaseUpdater::checkSignedVersion(const QByteArray &trustedComment, const QString &version) {
    const QList<QByteArray> words = trustedComment.simplified().split(' ');
    const std::optional<SemanticVersion> expected = SemanticVersion::parse(version);
    if (words.size() != 2 || words.first() != "quilltide" || !expected)
        throw Error(QStringLiteral("The update's signature does not name its version"));
    const QString named = QString::fromUtf8(words.last());
    const std::optional<SemanticVersion> signedVersion = SemanticVersion::parse(named);
    // The texts compared come from toString(), so a leading v makes no difference: "v1.4.0" and
    // "1.4.0" both give "1.4.0".
    if (!signedVersion || !(*signedVersion == *expected) ||
        signedVersion->toString() != expected->toString())
        throw Error(QStringLiteral("The update is signed as version %1, not %2")
                        .arg(named, expected->toString()));
}

std::optional<QString> ReleaseUpdater::addressRefusal(const QUrl &archive,
                                                      const QUrl &manifestUrl) {
    if (!archive.isValid() || archive.scheme() != QLatin1String("https"))
        return QStringLiteral("The update's address is not an HTTPS URL");
    // A missing port counts as 443, so an address with ":443" and one without it name the same
    // server. The path may differ, but an address carrying a user name or password is refused.
    if (!manifestUrl.isValid() || manifestUrl.scheme() != QLatin1String("https") ||
        archive.host().compare(manifestUrl.host(), Qt::CaseInsensitive) != 0 ||
        archive.port(443) != manifestUrl.port(443) || !archive.userInfo().isEmpty())
        return QStringLiteral("The update's address is not on the release server");
    return std::nullopt;
}

QCoro::Task<>
ReleaseUpdater::downloadAndInstall(UpdateInfo update,
                                   std::function<void(const DownloadEvent &)> onEvent) {
    // Everything that can be refused without the network is refused first.
    const quint64 run = ++m_runs;
    const MinisignPublicKey key = MinisignPublicKey::fromBase64KeyFile(m_config.publicKey);
    const MinisignSignature signature = MinisignSignature::fromBase64(update.signature.toLatin1());
    checkSignedVersion(signature.trustedComment(), update.version);
    const QUrl url(update.downloadUrl, QUrl::StrictMode);
    const QUrl manifestUrl(update.manifestUrl, QUrl::StrictMode);
    if (const std::optional<QString> refusal = addressRefusal(url, manifestUrl))
        throw Error(*refusal);
    std::shared_ptr<BundleInstaller> installer = m_installer;
    // A package-owned or unbundled program fails here, before anything is downloaded.
    // Jobs are named before co_await: gcc 12 mishandles a lambda temporary there.
    auto findBundle = [installer] {
        if (const std::optional<QString> why = installer->whyNotInstallable())
            throw Error(*why);
    };
    co_await runOnWorker(nullptr, std::move(findBundle));
    if (cancelledSince(run))
        throw Error(updateCancelledMessage());

    // Shared with the last worker job, because the folder and the archive in it are deleted when
    // the last holder lets go.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid())
        throw Error(folder->errorString().contains(QLatin1String("space"), Qt::CaseInsensitive)
                        ? QStringLiteral("Not enough free space in %1").arg(QDir::tempPath())
                        : QStringLiteral("Cannot create a folder for the download: %1")
                              .arg(folder->errorString()));
    const QString archivePath = folder->filePath(QStringLiteral("update.tar.gz"));
    auto file = std::make_shared<QFile>(archivePath);
    // Unbuffered, so that a full disk shows at the write that hit it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot write the download: %1").arg(file->errorString()));

    HttpRequest request;
    request.url = url;
    request.idleTimeout = kIdleTimeout;
    // Redirects too stay on the release server.
    request.addressRule = [manifestUrl](const QUrl &to) {
        return addressRefusal(to, manifestUrl);
    };
    std::unique_ptr<HttpResponse> response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const Error &error) {
        if (cancelledSince(run))
            throw Error(updateCancelledMessage());
        throw Error(QStringLiteral("Cannot reach the release server: %1").arg(error.message()));
    }
    if (cancelledSince(run))
        throw Error(updateCancelledMessage());
    ensureOk(*response, QStringLiteral("The release server"));
    DownloadEvent started;
    bool lengthOk = false;
    // A missing or unreadable length leaves contentLength unset; the size limit then rests on the
    // running count in the loop.
    const qint64 length = response->header("Content-Length").trimmed().toLongLong(&lengthOk);
    if (lengthOk && length >= 0)
        started.contentLength = length;
    if (started.contentLength && *started.contentLength > m_config.maxArchiveSize) {
        response->cancel();
        throw Error(QStringLiteral("The update is larger than allowed"));
    }
    onEvent(started);

    qint64 received = 0;
    bool stalled = false;
    StallWatch watch(m_config.stallWindow, m_config.minBytesPerSecond);
    QElapsedTimer clock;
    clock.start();
    // Declared after the variables its handler captures by reference, so the timer is destroyed
    // before them, also when an exception leaves this function.
    QTimer ticks;
    // About ten looks per window, held between 10 ms and 1 s: the default window of 30000 ms would
    // give 3000 and is cut to 1000.
    ticks.setInterval(qBound(10, int(m_config.stallWindow.count() / 10), 1000));
    HttpResponse *active = response.get();
    QObject::connect(&ticks, &QTimer::timeout, [&watch, &clock, &received, &stalled, active] {
        if (!stalled && watch.stalled(std::chrono::milliseconds(clock.elapsed()), received)) {
            // Set before the cancel, so that the catch below can tell a stall from a broken
            // connection.
            stalled = true;
            active->cancel();
        }
    });
    ticks.start();
    m_active = active;
    try {
        for (;;) {
            std::optional<QByteArray> chunk = co_await response->readChunk();
            if (!chunk)
                break;
            const QByteArray bytes = std::move(*chunk);
            received += bytes.size();
            // Tested before the write, so the chunk that passes the limit does not reach the disk.
            // This also covers a server that sends more than it announced.
            if (received > m_config.maxArchiveSize) {
                response->cancel();
                throw Error(QStringLiteral("The update is larger than allowed"));
            }
            auto write = [file, bytes, archivePath] {
                // errno belongs to the thread, so it is read inside the job, straight after the
                // write that failed.
                if (file->write(bytes) != bytes.size()) {
                    if (errno == ENOSPC)
                        throw Error(QStringLiteral("Not enough free space in %1")
                                        .arg(QFileInfo(archivePath).absolutePath()));
                    throw Error(
                        QStringLiteral("Cannot write the download: %1").arg(file->errorString()));
                }
            };
            // Waiting for each write before the next read keeps the chunks in order and stops them
            // from piling up in memory when the disk is slow.
            co_await runOnWorker(nullptr, std::move(write));
            DownloadEvent progress;
            progress.kind = DownloadEvent::Kind::Progress;
            progress.chunkLength = bytes.size();
            onEvent(progress);
        }
    } catch (const Error &error) {
        m_active = nullptr;
        // The stall is asked about first because it ends the response with the same cancel() call
        // a user's cancel makes.
        if (stalled)
            throw Error(QStringLiteral("The download stalled"));
        if (cancelledSince(run))
            throw Error(updateCancelledMessage());
        // These prefixes must match the messages thrown inside the try. Other errors are wrapped
        // with the byte count instead.
        if (error.message().startsWith(QLatin1String("Not enough free space")) ||
            error.message().startsWith(QLatin1String("The update is larger")))
            throw;
        throw Error(QStringLiteral("The download was interrupted after %1 bytes: %2")
                        .arg(received)
                        .arg(error.message()));
    }
    m_active = nullptr;
    ticks.stop();
    // Catches a body that ends early without a read error, for instance 900 bytes of an announced
    // 1000.
    if (started.contentLength && received != *started.contentLength)
        throw Error(QStringLiteral("The download ended after %1 of %2 bytes")
                        .arg(received)
                        .arg(*started.contentLength));
    DownloadEvent finished;
    // Finished means the bytes are written; verification and install still follow and can still
    // throw.
    finished.kind = DownloadEvent::Kind::Finished;
    onEvent(finished);

    const QByteArray signatureText = update.signature.toLatin1();
    const QString version = update.version;
    auto verifyAndInstall = [file, folder, archivePath, signature, key, installer, signatureText,
                             version] {
        // Closed before the verifier opens the same path for reading. The job holds the folder, so
        // the archive stays on disk until the install returns.
        file->close();
        // Verified before a single entry is unpacked.
        MinisignVerifier::verifyFile(archivePath, signature, key);
        installer->install(archivePath, signatureText, version);
    };
    co_await runOnWorker(nullptr, std::move(verifyAndInstall));
}

} // namespace quilltide

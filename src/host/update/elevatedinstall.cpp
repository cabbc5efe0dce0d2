/*
 * Installs an update from an archive, a signature and a version that are all checked here again,
 * not taken on the caller's word. The version must be newer, the archive is copied into a staging
 * folder, and from then on only that copy is verified and unpacked. The new bundle then takes the
 * old one's place and has to answer with its version, or the old one is moved back. The order
 * matters: nothing is unpacked before verification, and the old bundle stays in staging until the
 * new one has answered.
 */
#include "host/update/elevatedinstall.h"

#include "host/error.h"
#include "host/update/bundleinstaller.h"
#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"
#include "host/update/minisignverifier.h"
#include "host/update/releaseupdater.h"
#include "host/update/semanticversion.h"
#include "host/update/stagingfolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

// A private copy of the user's file: a link or anything but a plain file is refused, and the
// copy cannot change after the checks.
void copyArchive(const QString &from, const QString &to, qint64 maxSize) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The checks that follow
    // use this descriptor, not the path, so they apply to the very file that is read even if the
    // path is replaced meanwhile.
    const int in =
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        throw Error(QStringLiteral("Cannot read the update %1: %2").arg(from, systemError()));
    struct stat status {};
    // No QFile owns the descriptor yet, so it is closed by hand here; later AutoCloseHandle gives
    // it to source.
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxSize) {
        ::close(in);
        throw Error(
            QStringLiteral("The update %1 is not a plain file of a possible size").arg(from));
    }
    QFile source;
    QFile target(to);
    if (!source.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ||
        !target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("Cannot copy the update: %1").arg(target.errorString()));
    qint64 copied = 0;
    while (!source.atEnd()) {
        const QByteArray piece = source.read(1 << 20);
        copied += piece.size();
        // The size is counted again while copying because the file may grow after fstat(). An
        // empty piece before the end means that reading failed, and stopping there also keeps the
        // loop from running forever.
        if (piece.isEmpty() || copied > maxSize || target.write(piece) != piece.size())
            throw Error(QStringLiteral("Cannot copy the update: %1").arg(target.errorString()));
    }
    // Writes out what is still buffered while a failure, such as a full disk, can be reported; the
    // destructor could not do that.
    if (!target.flush())
        throw Error(QStringLiteral("Cannot copy the update: %1").arg(target.errorString()));
}

void moveOrThrow(const QString &from, const QString &to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Error(QStringLiteral("Cannot replace the installed bundle: %1").arg(systemError()));
}

} // namespace

void ElevatedInstall::run(const Options &options, const QString &archivePath,
                          const QByteArray &signatureBase64, const QString &version) {
    const std::optional<SemanticVersion> installed =
        SemanticVersion::parse(options.installedVersion);
    const std::optional<SemanticVersion> offered = SemanticVersion::parse(version);
    // An equal version is refused like an older one, so 1.4.0 over 1.4.0 ends here, before any
    // file is touched.
    if (!installed || !offered || !(*installed < *offered))
        throw Error(QStringLiteral("Version %1 is not newer than the installed %2")
                        .arg(version, options.installedVersion));
    const MinisignPublicKey key = MinisignPublicKey::fromBase64KeyFile(options.publicKey);
    const MinisignSignature signature = MinisignSignature::fromBase64(signatureBase64);
    ReleaseUpdater::checkSignedVersion(signature.trustedComment(), version);

    const QString bundle = options.bundleFolder;
    const QString parent = QFileInfo(bundle).absolutePath();
    // Lies beside the bundle so that the moves below are renames within one file system.
    StagingFolder staging(parent + QStringLiteral("/.quilltide-update-XXXXXX"));
    const QString copy = staging.path() + QStringLiteral("/update.tar.gz");
    copyArchive(archivePath, copy, options.maxArchiveSize);
    MinisignVerifier::verifyFile(copy, signature, key);
    const QString unpacked = staging.path() + QStringLiteral("/new");
    // A subfolder of its own, because unpackedBundle() demands a single entry and the copied
    // archive already lies in the staging folder.
    if (::mkdir(QFile::encodeName(unpacked).constData(), S_IRWXU) != 0)
        throw Error(QStringLiteral("Cannot unpack the update: %1").arg(systemError()));
    BundleUnpacker::unpack(copy, unpacked, options.unpackLimits);
    const QString fresh = BundleInstaller::unpackedBundle(unpacked, options.productId);

    const QString previous = staging.path() + QStringLiteral("/previous");
    moveOrThrow(bundle, previous);
    try {
        moveOrThrow(fresh, bundle);
    } catch (const Error &) {
        moveOrThrow(previous, bundle);
        throw;
    }
    // Without an answersVersion callback the new bundle counts as not started and is rolled back.
    if (!options.answersVersion ||
        !options.answersVersion(bundle + QStringLiteral("/bin/quilltide"), offered->toString())) {
        // The new bundle has to leave first: rename cannot put a folder in the place of one that
        // is not empty.
        moveOrThrow(bundle, staging.path() + QStringLiteral("/failed"));
        moveOrThrow(previous, bundle);
        throw Error(QStringLiteral("Version %1 did not start; the installed version was kept")
                        .arg(offered->toString()));
    }
    // The old bundle goes with the staging folder.
}

} // namespace quilltide

/*
 * Finds the bundle the running program belongs to, decides whether it may be replaced, and swaps
 * in the one from an archive. Both installing and clearing leftovers rely on bundleFolder(), which
 * throws for anything but a stamped bundle with no foreign entries. Where the parent folder is
 * writable, the archive is unpacked and exchanged in this process; elsewhere a helper started
 * through the elevator does the work and this process waits for its exit code. No signature is
 * checked here, so install() expects an archive its caller has already verified.
 */
#include "host/update/bundleinstaller.h"

#include "host/appidentity.h"
#include "host/error.h"
#include "host/update/bundlestamp.h"
#include "host/update/bundleunpacker.h"
#include "host/update/stagingfolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Shared by install(), which builds its staging folder's name from it, and removeLeftovers(),
// which searches for it. ElevatedInstall::run() spells out the same prefix in its own template, so
// the two have to change together.
const QString kStagingPrefix = QStringLiteral(".quilltide-update-");
// A staging folder untouched this long belongs to no running update.
constexpr qint64 kLeftoverAgeSecs = 10 * 60;

// Compares whole lines with the whole path, as bytes in the file system's encoding, so a list
// naming /usr/bin/quilltide-extra does not claim /usr/bin/quilltide. A missing folder or a list
// that cannot be opened counts as no match.
bool ownedByPackage(const QString &infoDir, const QString &path) {
    QDirIterator lists(infoDir, {QStringLiteral("*.list")}, QDir::Files);
    const QByteArray wanted = QFile::encodeName(path);
    while (lists.hasNext()) {
        QFile list(lists.next());
        if (!list.open(QIODevice::ReadOnly))
            continue;
        while (!list.atEnd()) {
            if (list.readLine().trimmed() == wanted)
                return true;
        }
    }
    return false;
}

} // namespace

// Runs after unpacking and before anything is moved, here and in ElevatedInstall::run(), so a
// wrong archive is turned away while the installed bundle is still untouched.
QString BundleInstaller::unpackedBundle(const QString &staging, const QString &productId) {
    // Hidden entries count as well: with none or more than one, bundle stays empty and the test
    // below throws.
    const QStringList top =
        QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString bundle = top.size() == 1 ? QDir(staging).filePath(top.first()) : QString();
    const QFileInfo program(bundle + QStringLiteral("/bin/quilltide"));
    // isDir() follows links, so without isSymLink() a link to a folder would pass, and the later
    // rename would install the link instead of a bundle.
    if (bundle.isEmpty() || !QFileInfo(bundle).isDir() || QFileInfo(bundle).isSymLink() ||
        !program.isFile() || !program.isExecutable())
        throw Error(QStringLiteral("The update archive does not hold a Quilltide bundle"));
    const std::optional<BundleStamp> stamp = BundleStamp::read(bundle);
    if (!stamp || stamp->productId() != productId)
        throw Error(QStringLiteral("The update archive does not hold a Quilltide bundle "
                                   "(it has no bundle stamp)"));
    return bundle;
}

BundleInstaller::BundleInstaller(Options options)
    : m_options(std::move(options)) {
    // Replacing a bundle creates and renames entries in its parent folder, which takes both write
    // and search permission there. A caller that supplies its own canWrite decides this instead.
    if (!m_options.canWrite) {
        m_options.canWrite = [](const QString &folder) {
            return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
        };
    }
    if (m_options.productId.isEmpty())
        m_options.productId = identity::bundleIdentifier();
}

// Works from the canonical path, so a program started through a link leads to the bundle that
// really holds it: /opt/quilltide/bin/quilltide gives /opt/quilltide. The checks run from package
// ownership to stamp to foreign entries, and the first that fails supplies the message.
QString BundleInstaller::bundleFolder() const {
    const QString program = QFileInfo(m_options.executablePath).canonicalFilePath();
    if (program.isEmpty())
        throw Error(QStringLiteral("Cannot find the running program"));
    // Both spellings are looked up because a package may list the link the program was started by,
    // not the file it resolves to.
    if (ownedByPackage(m_options.dpkgInfoDir, program) ||
        ownedByPackage(m_options.dpkgInfoDir,
                       QFileInfo(m_options.executablePath).absoluteFilePath()))
        throw Error(QStringLiteral("Quilltide was installed with the system's package manager; "
                                   "update it there (for example with \"sudo apt upgrade\")."));
    const QFileInfo binFolder(QFileInfo(program).absolutePath());
    const QString folder = QFileInfo(binFolder.absolutePath()).absoluteFilePath();
    const std::optional<BundleStamp> stamp = BundleStamp::read(folder);
    if (binFolder.fileName() != QLatin1String("bin") || !stamp ||
        stamp->productId() != m_options.productId)
        throw Error(QStringLiteral("Quilltide in %1 was not installed from its bundle archive; "
                                   "update it the way it was installed.")
                        .arg(QDir::toNativeSeparators(folder)));
    // The swap replaces the folder as a whole, so a file the bundle did not ship would vanish with
    // the old version; one such entry is enough to refuse.
    if (const QString foreign = stamp->foreignEntry(folder); !foreign.isEmpty())
        throw Error(QStringLiteral("Quilltide was installed into a shared folder (%1, which "
                                   "also holds %2); update it the way it was installed.")
                        .arg(QDir::toNativeSeparators(folder), foreign));
    return folder;
}

// Turns the error of bundleFolder() into a return value, then looks at the parent folder. A parent
// that is not writable is still acceptable when both the elevator and the bundle's helper can be
// run.
std::optional<QString> BundleInstaller::whyNotInstallable() const {
    QString bundle;
    try {
        bundle = bundleFolder();
    } catch (const Error &error) {
        return error.message();
    }
    const QString parent = QFileInfo(bundle).absolutePath();
    if (m_options.canWrite(parent))
        return std::nullopt;
    // The first test searches PATH for a bare name such as pkexec; the second accepts an elevator
    // given as a path to an executable.
    if (QStandardPaths::findExecutable(m_options.elevator).isEmpty() &&
        !QFileInfo(m_options.elevator).isExecutable())
        return QStringLiteral("%1 is not writable and no administrator helper (%2) is installed; "
                              "download the new version from the website.")
            .arg(QDir::toNativeSeparators(parent), QFileInfo(m_options.elevator).fileName());
    if (!QFileInfo(helperPath(bundle)).isExecutable())
        return QStringLiteral("%1 is not writable and this copy has no update helper; download "
                              "the new version from the website.")
            .arg(QDir::toNativeSeparators(parent));
    return std::nullopt;
}

// The parent folder, not the bundle, decides which way is taken, since the parent is where names
// change. Signature and version are used only on the elevated way and may stay empty when the
// parent is writable.
void BundleInstaller::install(const QString &archivePath, const QByteArray &signatureBase64,
                              const QString &version) const {
    const QString installed = bundleFolder();
    const QString parent = QFileInfo(installed).absolutePath();
    if (!m_options.canWrite(parent)) {
        if (const std::optional<QString> why = whyNotInstallable())
            throw Error(*why);
        installElevated(installed, archivePath, signatureBase64, version);
        return;
    }
    // Beside the installed bundle, so that the swap is a rename within one file system.
    StagingFolder staging(parent + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    BundleUnpacker::unpack(archivePath, staging.path(), m_options.unpackLimits);
    const QString bundle = unpackedBundle(staging.path(), m_options.productId);
    const QByteArray from = QFile::encodeName(bundle);
    const QByteArray to = QFile::encodeName(installed);
    // One atomic exchange: the installed path always names a complete bundle.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        // File systems without exchange: move aside, move in, and put back on failure.
        const QByteArray aside = QFile::encodeName(staging.path() + QStringLiteral("/previous"));
        if (::rename(to.constData(), aside.constData()) != 0)
            throw Error(QStringLiteral("Cannot replace the installed bundle: %1")
                            .arg(QString::fromLocal8Bit(strerror(errno))));
        if (::rename(from.constData(), to.constData()) != 0) {
            // Taken before the rename that puts the old bundle back, since that call may overwrite
            // errno.
            const QString why = QString::fromLocal8Bit(strerror(errno));
            ::rename(aside.constData(), to.constData());
            throw Error(QStringLiteral("Cannot replace the installed bundle: %1").arg(why));
        }
    }
    // The old bundle now sits in the staging folder and goes with it.
}

void BundleInstaller::removeLeftovers() const {
    // Leftovers lie only beside a bundle: without its stamp there is nothing to look for, and
    // every start of a packaged or built copy is spared reading all the package lists.
    const QString program = QFileInfo(m_options.executablePath).canonicalFilePath();
    // Reading one small stamp comes before bundleFolder(), which would go through the package
    // lists; bundleFolder() still has the last word on whether the parent is searched.
    if (program.isEmpty() ||
        !BundleStamp::read(QFileInfo(QFileInfo(program).absolutePath()).absolutePath()))
        return;
    QString parent;
    try {
        parent = QFileInfo(bundleFolder()).absolutePath();
    } catch (const Error &) {
        return;
    }
    // Anything changed after this moment may belong to an update running in another process. At
    // 12:00 a folder last modified at 11:49 is removed and one from 11:51 stays.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kLeftoverAgeSecs);
    const QFileInfoList found = QDir(parent).entryInfoList(
        {kStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &folder : found) {
        // Only folders of the effective user are touched, so those another user or an elevated
        // helper made in the same parent are left alone.
        if (folder.ownerId() == ::geteuid() && folder.lastModified().toUTC() < before)
            StagingFolder::removeTree(folder.filePath());
    }
}

// A path set in the options wins; otherwise /opt/quilltide gives
// /opt/quilltide/lib/quilltide/quilltide-update-helper.
QString BundleInstaller::helperPath(const QString &bundle) const {
    return m_options.helperPath.isEmpty() ? bundle + QStringLiteral("/") + helperInBundle()
                                          : m_options.helperPath;
}

QString BundleInstaller::helperInBundle() {
    return QStringLiteral("lib/quilltide/quilltide-update-helper");
}

void BundleInstaller::installElevated(const QString &installed, const QString &archivePath,
                                      const QByteArray &signatureBase64,
                                      const QString &version) const {
    // The helper of the installed bundle, which only the administrator can change, checks the
    // archive again from a copy of its own and swaps; nothing the user could still change is
    // used after the check. The prompt names the helper, not a shell.
    const QString helper = helperPath(installed);
    if (!QFileInfo(helper).isExecutable())
        throw Error(QStringLiteral("%1 has no update helper; download the new version from the "
                                   "website.")
                        .arg(QDir::toNativeSeparators(installed)));
    // The helper checks the archive again for itself and needs both values for that, so the user
    // is not asked for rights when one is missing.
    if (signatureBase64.isEmpty() || version.isEmpty())
        throw Error(QStringLiteral("Installing with administrator rights needs the signature"));
    QProcess process;
    // Each value is an argument of its own, so spaces in the archive's path need no quoting. The
    // order is what the helper receives: archive, signature, version.
    process.start(m_options.elevator,
                  {helper, archivePath, QString::fromLatin1(signatureBase64), version});
    if (!process.waitForStarted())
        throw Error(
            QStringLiteral("Cannot ask for administrator rights: %1").arg(process.errorString()));
    process.closeWriteChannel();
    // Waits without a time limit, because the user may take any time to answer the prompt; the
    // default of 30 seconds would report a failure while the helper could still be working.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        throw Error(QStringLiteral("Installing the update with administrator rights failed"));
    // pkexec answers 126 when the user dismissed the dialog and 127 when not authorised.
    if (process.exitCode() == 126 || process.exitCode() == 127)
        throw Error(QStringLiteral("Administrator rights are needed to install the update"));
    // Comes after the test for 126 and 127, so what remains is a failure of the command itself,
    // explained by what it wrote to standard error.
    if (process.exitCode() != 0)
        throw Error(QStringLiteral("Installing the update with administrator rights failed: %1")
                        .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
}

} // namespace quilltide

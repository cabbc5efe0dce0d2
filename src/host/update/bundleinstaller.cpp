#include "host/update/bundleinstaller.h"

#include "host/error.h"
#include "host/update/bundleunpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Run as the administrator: copies the new bundle beside the installed one, then moves the old
// one aside and the new one in. The paths arrive as arguments, never inside the script text.
constexpr char kElevatedSwap[] = R"(set -eu
new=$1
target=$2
parent=$(dirname -- "$target")
name=$(basename -- "$target")
staged="$parent/.$name.new.$$"
old="$parent/.$name.old.$$"
cp -R -- "$new" "$staged"
mv -T -- "$target" "$old"
if ! mv -T -- "$staged" "$target"; then
    mv -T -- "$old" "$target"
    rm -rf -- "$staged"
    exit 1
fi
rm -rf -- "$old"
)";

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

// The one folder the archive holds, with the program in it.
QString unpackedBundle(const QString &staging) {
    const QStringList top =
        QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString bundle = top.size() == 1 ? QDir(staging).filePath(top.first()) : QString();
    const QFileInfo program(bundle + QStringLiteral("/bin/quilltide"));
    if (bundle.isEmpty() || !QFileInfo(bundle).isDir() || QFileInfo(bundle).isSymLink() ||
        !program.isFile() || !program.isExecutable())
        throw Error(QStringLiteral("The update archive does not hold a Quilltide bundle"));
    return bundle;
}

} // namespace

BundleInstaller::BundleInstaller(Options options)
    : m_options(std::move(options)) {
    if (!m_options.canWrite) {
        m_options.canWrite = [](const QString &folder) {
            return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
        };
    }
}

QString BundleInstaller::bundleFolder() const {
    const QString program = QFileInfo(m_options.executablePath).canonicalFilePath();
    if (program.isEmpty())
        throw Error(QStringLiteral("Cannot find the running program"));
    if (ownedByPackage(m_options.dpkgInfoDir, program) ||
        ownedByPackage(m_options.dpkgInfoDir,
                       QFileInfo(m_options.executablePath).absoluteFilePath()))
        throw Error(QStringLiteral("Quilltide was installed with the system's package manager; "
                                   "update it there (for example with \"sudo apt upgrade\")."));
    const QFileInfo binFolder(QFileInfo(program).absolutePath());
    if (binFolder.fileName() != QLatin1String("bin"))
        throw Error(QStringLiteral("Quilltide is not running from an installed bundle"));
    return QFileInfo(binFolder.absolutePath()).absoluteFilePath();
}

void BundleInstaller::install(const QString &archivePath) const {
    const QString installed = bundleFolder();
    const QString parent = QFileInfo(installed).absolutePath();
    if (!m_options.canWrite(parent)) {
        QTemporaryDir staging;
        if (!staging.isValid())
            throw Error(QStringLiteral("Cannot create a folder for the update: %1")
                            .arg(staging.errorString()));
        BundleUnpacker::unpack(archivePath, staging.path());
        swapWithElevation(unpackedBundle(staging.path()), installed);
        return;
    }
    // Beside the installed bundle, so that the swap is a rename within one file system.
    QTemporaryDir staging(parent + QStringLiteral("/.quilltide-update-XXXXXX"));
    if (!staging.isValid())
        throw Error(
            QStringLiteral("Cannot create a folder for the update: %1").arg(staging.errorString()));
    BundleUnpacker::unpack(archivePath, staging.path());
    const QString bundle = unpackedBundle(staging.path());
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
            const QString why = QString::fromLocal8Bit(strerror(errno));
            ::rename(aside.constData(), to.constData());
            throw Error(QStringLiteral("Cannot replace the installed bundle: %1").arg(why));
        }
    }
    // The old bundle now sits in the staging folder and goes with it.
}

void BundleInstaller::swapWithElevation(const QString &newBundle, const QString &installed) const {
    QProcess process;
    process.start(m_options.elevator, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                       QString::fromLatin1(kElevatedSwap),
                                       QStringLiteral("quilltide-update"), newBundle, installed});
    if (!process.waitForStarted())
        throw Error(
            QStringLiteral("Cannot ask for administrator rights: %1").arg(process.errorString()));
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        throw Error(QStringLiteral("Installing the update with administrator rights failed"));
    // pkexec answers 126 when the user dismissed the dialog and 127 when not authorised.
    if (process.exitCode() == 126 || process.exitCode() == 127)
        throw Error(QStringLiteral("Administrator rights are needed to install the update"));
    if (process.exitCode() != 0)
        throw Error(QStringLiteral("Installing the update with administrator rights failed: %1")
                        .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
}

} // namespace quilltide

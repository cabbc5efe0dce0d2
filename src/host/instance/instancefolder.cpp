/*
 * Picks the folder for the single-instance lock and socket and judges entries by type, owner and
 * mode, using lstat results and the effective user id. choose() takes the runtime folder if
 * isPrivate() accepts it, else creates or tightens a folder under the data folder, throwing Error
 * on failure. foreignEntry() serves callers checking single files.
 */
#include "host/instance/instancefolder.h"

#include "host/error.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

// The user's own folder for the link when the session has no runtime folder (su, cron, some
// remote sessions).
constexpr char kFallbackName[] = "run";

} // namespace

bool InstanceFolder::isPrivate(const QString &path) {
    struct stat status {};
    // lstat does not follow a link, so a link to a private folder fails too. Mode 0700 passes;
    // 0750 fails, as 0750 & 077 is 050.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString InstanceFolder::foreignEntry(const QString &path, unsigned type) {
    struct stat status {};
    // An entry that cannot be examined, such as a missing one, gives no reason to refuse.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((status.st_mode & S_IFMT) != type)
        return QStringLiteral("%1 is not what Quilltide left there").arg(path);
    return {};
}

QString InstanceFolder::choose(const QString &dataDir) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivate(runtime))
        return QDir(runtime).absolutePath();
    const QString folder = QDir(dataDir).absoluteFilePath(QLatin1String(kFallbackName));
    const QByteArray native = QFile::encodeName(folder);
    // mkdir below creates one level only, so the data folder must exist first.
    QDir().mkpath(QDir(dataDir).absolutePath());
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Cannot create %1: %2")
                        .arg(folder, QString::fromLocal8Bit(strerror(errno))));
    struct stat status {};
    // Type and owner are settled before chmod, which would follow a link.
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        throw Error(QStringLiteral("%1 is not a folder of this user; remove it and start again")
                        .arg(folder));
    // Ours but opened up by hand: close it again.
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), S_IRWXU) != 0)
        throw Error(QStringLiteral("Cannot make %1 private").arg(folder));
    return folder;
}

} // namespace quilltide

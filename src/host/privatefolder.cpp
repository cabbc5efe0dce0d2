#include "host/privatefolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Only what this user owns is changed; a shared folder named by QUILLTIDE_DATA_DIR is not.
void tighten(const QByteArray &path, mode_t keep) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || status.st_uid != ::geteuid())
        return;
    if ((status.st_mode & 077) != 0)
        ::chmod(path.constData(), status.st_mode & keep);
}

} // namespace

bool PrivateFolder::prepare(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (!QDir(path).exists()) {
        // The parents are the user's own business; only the last folder is ours.
        const QString parent = QDir::cleanPath(path + QStringLiteral("/.."));
        if (!QDir().mkpath(parent))
            return false;
        if (::mkdir(native.constData(), S_IRWXU) != 0 && !QDir(path).exists())
            return false;
    }
    tighten(native, 07700);
    const QStringList files = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files)
        tighten(QFile::encodeName(path + QLatin1Char('/') + name), 07700);
    return true;
}

} // namespace quilltide

#include "host/privatefolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Only what this user owns is changed; a shared folder named by QUILLTIDE_DATA_DIR is not.
// Works on the open descriptor, so what was checked is what is changed.
void tightenOpen(int fd, mode_t keep) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid())
        return;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return;
    if ((status.st_mode & 077) != 0)
        ::fchmod(fd, status.st_mode & keep);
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
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return true;
    tightenOpen(folder, 07700);
    // The folder's own entries only: a link in it may point anywhere (another user's file,
    // a system file) and is never followed.
    const QStringList files = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files) {
        const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        tightenOpen(fd, 07700);
        ::close(fd);
    }
    ::close(folder);
    return true;
}

} // namespace quilltide

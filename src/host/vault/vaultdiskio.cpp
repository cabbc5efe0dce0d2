#include "host/vault/vaultdiskio.h"

#include "host/error.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Without hard links a copy is written instead; a vault is a few kilobytes.
constexpr qint64 kMaxCopiedBytes = 64 * 1024 * 1024;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &what, const QString &path, int error) {
    throw Error(QStringLiteral("Failed to %1 %2: %3").arg(what, path, systemReason(error)));
}

// Closes the descriptor and removes the temporary file unless the file was handed on.
class TemporaryFile final {
public:
    explicit TemporaryFile(const QString &target) {
        m_path = QFile::encodeName(target) + ".XXXXXX";
        // mkostemp creates the file with mode 0600, so its bytes are never readable by others.
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0)
            fail(QStringLiteral("create a temporary file for"), target, errno);
    }
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const QByteArray &path() const { return m_path; }

    void writeAndSync(const QString &target, const QByteArray &bytes) {
        // The umask cannot widen mkostemp's mode, but a narrower one must not stick either.
        if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
            fail(QStringLiteral("set the permissions of"), target, errno);
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("write"), target, errno);
            }
            data += written;
            left -= written;
        }
        if (::fsync(m_fd) != 0)
            fail(QStringLiteral("write"), target, errno);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            fail(QStringLiteral("write"), target, errno);
    }

    // The file now lives under another name (or was linked there); nothing to clean up.
    void forget() { m_path.clear(); }

private:
    QByteArray m_path;
    int m_fd = -1;
};

void syncFolderOf(const QString &path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Best effort: some file systems refuse fsync on folders, and the data itself is safe.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void VaultDiskIo::writeAtomically(const QString &path, const QByteArray &bytes) {
    TemporaryFile temporary(path);
    temporary.writeAndSync(path, bytes);
    if (::rename(temporary.path().constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("write"), path, errno);
    temporary.forget();
    syncFolderOf(path);
}

bool VaultDiskIo::createExclusively(const QString &path, const QByteArray &bytes) {
    TemporaryFile temporary(path);
    temporary.writeAndSync(path, bytes);
    const QByteArray target = QFile::encodeName(path);
    // link() refuses an existing name, so a file another writer created first is kept, and the
    // new one appears with all its bytes at once.
    if (::link(temporary.path().constData(), target.constData()) == 0) {
        syncFolderOf(path);
        return true;
    }
    const int error = errno;
    if (error == EEXIST)
        return false;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        fail(QStringLiteral("create"), path, error);
    // File systems without hard links: check, then rename; only a concurrent creator between
    // the two calls could be replaced, and that creator wrote a salt nobody has used yet.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0)
        return false;
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        fail(QStringLiteral("create"), path, errno);
    temporary.forget();
    syncFolderOf(path);
    return true;
}

std::optional<QByteArray> VaultDiskIo::readIfExists(const QString &path, qint64 maxSize) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(QStringLiteral("read"), path, errno);
    }
    QByteArray bytes;
    char buffer[16 * 1024];
    while (bytes.size() <= maxSize) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, maxSize + 1 - bytes.size());
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail(QStringLiteral("read"), path, error);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

namespace {

// "<name>.<label>-<ms>" beside `path`, with their stamps, oldest first.
QList<std::pair<qint64, QString>> copiesBeside(const QString &path, const QStringList &labels) {
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    QList<std::pair<qint64, QString>> copies;
    for (const QString &label : labels) {
        const QString prefix = info.fileName() + QLatin1Char('.') + label + QLatin1Char('-');
        for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
            bool ok = false;
            const qint64 stamp = name.mid(prefix.size()).toLongLong(&ok);
            if (ok)
                copies.append({stamp, folder.filePath(name)});
        }
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

} // namespace

QString VaultDiskIo::keepCopy(const QString &path, int keep, qint64 prunableBytes) {
    const QByteArray source = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(source.constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        fail(QStringLiteral("keep a copy of"), path, errno);
    }
    const QStringList corrupt{QStringLiteral("corrupt")};
    // The same bytes kept twice say nothing new, and would count against the limit.
    if (status.st_size <= kMaxCopiedBytes) {
        const auto bytes = readIfExists(path, kMaxCopiedBytes);
        for (const auto &[stamp, name] : copiesBeside(path, corrupt)) {
            if (QFileInfo(name).size() != status.st_size)
                continue;
            if (bytes && readIfExists(name, kMaxCopiedBytes) == bytes)
                return name;
        }
    }
    QString copy;
    for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
        copy = path + QStringLiteral(".corrupt-") + QString::number(stamp);
        const QByteArray target = QFile::encodeName(copy);
        // A second name for the same bytes: nothing is copied, and removing the old name later
        // leaves them under the new one.
        if (::link(source.constData(), target.constData()) == 0) {
            if (::chmod(target.constData(), S_IRUSR | S_IWUSR) != 0)
                fail(QStringLiteral("set the permissions of"), copy, errno);
            break;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV)
            fail(QStringLiteral("keep a copy of"), path, errno);
        const auto bytes = readIfExists(path, kMaxCopiedBytes);
        if (!bytes)
            return {};
        if (bytes->size() > kMaxCopiedBytes)
            throw Error(QStringLiteral("Failed to keep a copy of %1: it is too large").arg(path));
        if (createExclusively(copy, *bytes))
            break;
    }
    // The newest copies have the largest stamps; of the older ones only empty vaults go.
    const auto copies = copiesBeside(path, corrupt);
    for (qsizetype i = 0; i + keep < copies.size(); ++i) {
        const QString &name = copies.at(i).second;
        if (name != copy && QFileInfo(name).size() <= prunableBytes)
            QFile::remove(name);
    }
    return copy;
}

QStringList VaultDiskIo::keptCopies(const QString &path, qint64 prunableBytes) {
    QStringList kept;
    const auto copies =
        copiesBeside(path, {QStringLiteral("corrupt"), QStringLiteral("set-aside")});
    for (auto at = copies.crbegin(); at != copies.crend(); ++at)
        if (QFileInfo(at->second).size() > prunableBytes)
            kept.append(at->second);
    return kept;
}

QString VaultDiskIo::moveAside(const QString &path, const QString &label) {
    const QByteArray source = QFile::encodeName(path);
    for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
        const QString aside = QStringLiteral("%1.%2-%3").arg(path, label).arg(stamp);
        const QByteArray target = QFile::encodeName(aside);
        // link() refuses an existing name, so nothing set aside earlier is ever replaced.
        if (::link(source.constData(), target.constData()) == 0) {
            if (::unlink(source.constData()) != 0)
                fail(QStringLiteral("set aside"), path, errno);
            syncFolderOf(path);
            return aside;
        }
        if (errno == ENOENT)
            return {};
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            fail(QStringLiteral("set aside"), path, errno);
        struct stat existing {};
        if (::lstat(target.constData(), &existing) == 0)
            continue;
        if (::rename(source.constData(), target.constData()) != 0) {
            if (errno == ENOENT)
                return {};
            fail(QStringLiteral("set aside"), path, errno);
        }
        syncFolderOf(path);
        return aside;
    }
}

void VaultDiskIo::moveOver(const QString &from, const QString &to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("restore"), to, errno);
    syncFolderOf(to);
}

void VaultDiskIo::remove(const QString &path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("remove"), path, errno);
    syncFolderOf(path);
}

QString VaultDiskIo::busyMessage() {
    return QStringLiteral("the key vault is busy in another Quilltide");
}

VaultDiskIo::WriteLock::WriteLock(const QString &path, std::chrono::milliseconds patience) {
    const QByteArray native = QFile::encodeName(path + QStringLiteral(".lock"));
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd < 0)
        fail(QStringLiteral("lock"), path, errno);
    QDeadlineTimer deadline(patience);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK && !deadline.hasExpired()) {
            // Saves take milliseconds: a short nap between tries costs nothing noticeable.
            QThread::msleep(20);
            continue;
        }
        ::close(m_fd);
        if (error == EWOULDBLOCK)
            throw Error(busyMessage());
        fail(QStringLiteral("lock"), path, error);
    }
}

VaultDiskIo::WriteLock::~WriteLock() {
    // Closing releases the lock.
    ::close(m_fd);
}

} // namespace quilltide

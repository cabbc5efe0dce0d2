#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace quilltide {

// Blocking file work for the vault and its salt: owner-only files (mode 0600) that readers
// see either whole or not at all. Runs on worker threads; failures throw Error.
class VaultDiskIo final {
public:
    // Replaces `path` with `bytes`: a private temporary file beside it, flushed to disk,
    // renamed over the old one, then the folder flushed so the rename survives a crash.
    static void writeAtomically(const QString &path, const QByteArray &bytes);
    // Creates `path` with `bytes` unless it exists already; never replaces an existing file.
    // Answers whether this call created it.
    static bool createExclusively(const QString &path, const QByteArray &bytes);
    // nullopt when `path` does not exist. Reads at most `maxSize` + 1 bytes, so a caller can
    // tell a file over its limit without loading all of it.
    static std::optional<QByteArray> readIfExists(const QString &path, qint64 maxSize);
    // Links (or copies) `path` to "<path>.corrupt-<ms>", mode 0600, unless a kept copy holds
    // the same bytes already (that one is answered). Of the copies beyond the `keep` newest,
    // only those of at most `prunableBytes` (too small to hold a record) are removed: a copy
    // that may hold keys is never pushed out by empty ones. Answers the copy's path; empty
    // when `path` does not exist.
    static QString keepCopy(const QString &path, int keep, qint64 prunableBytes);
    // The corrupt and set-aside copies beside `path` larger than `prunableBytes`, newest first.
    static QStringList keptCopies(const QString &path, qint64 prunableBytes);

    // Renames `path` to "<path>.<label>-<ms>", never replacing a file, and answers the new
    // path; empty when `path` does not exist.
    static QString moveAside(const QString &path, const QString &label);
    // Renames `from` over `to` atomically.
    static void moveOver(const QString &from, const QString &to);
    // Removes `path`; a missing file is no failure.
    static void remove(const QString &path);

    // What a lock that another process holds for too long fails with.
    static QString busyMessage();

    // An exclusive advisory lock (flock) on "<path>.lock", created 0600; held until destroyed.
    // Waits at most `patience` for another holder (another Quilltide saving, or one that hangs),
    // then fails with busyMessage().
    class WriteLock final {
    public:
        explicit WriteLock(const QString &path,
                           std::chrono::milliseconds patience = std::chrono::seconds(10));
        ~WriteLock();
        WriteLock(const WriteLock &) = delete;
        WriteLock &operator=(const WriteLock &) = delete;

    private:
        int m_fd = -1;
    };
};

} // namespace quilltide

#pragma once

#include <QByteArray>
#include <QString>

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
    // Links (or copies) `path` to "<path>.corrupt-<ms>", mode 0600, and removes all but the
    // `keep` newest such copies. Answers the copy's path; empty when `path` does not exist.
    static QString keepCopy(const QString &path, int keep);

    // Renames `path` to "<path>.<label>-<ms>", never replacing a file, and answers the new
    // path; empty when `path` does not exist.
    static QString moveAside(const QString &path, const QString &label);
    // Renames `from` over `to` atomically.
    static void moveOver(const QString &from, const QString &to);
    // Removes `path`; a missing file is no failure.
    static void remove(const QString &path);

    // An exclusive advisory lock (flock) on "<path>.lock", created 0600; held until destroyed.
    class WriteLock final {
    public:
        explicit WriteLock(const QString &path);
        ~WriteLock();
        WriteLock(const WriteLock &) = delete;
        WriteLock &operator=(const WriteLock &) = delete;

    private:
        int m_fd = -1;
    };
};

} // namespace quilltide

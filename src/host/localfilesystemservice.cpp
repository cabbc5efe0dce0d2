/*
 * Carries out file operations on worker threads, within the limits of a FileSystemScope. Each
 * method wraps its disk work in a job and passes it to onWorker, which resolves the path against
 * the scope and runs the job on the resolved path. A job answers with a value or a Failure, and
 * onWorker turns a Failure into an Error thrown in the awaiting coroutine. The jobs capture what
 * they need by value, so they do not reach back into the service while they run.
 */
#include "host/localfilesystemservice.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include "host/nextsignal.h"

#include <QFutureWatcher>

#include <variant>

namespace quilltide {

namespace {

struct Failure {
    QString message;
};

// Worker jobs answer a value or a failure; the exception is thrown on the caller's thread.
template <typename T> using Outcome = std::variant<T, Failure>;

// T is named by the caller and Job is deduced. The job must return Outcome<T> and gets the
// resolved path, not the one the caller gave.
template <typename T, typename Job>
QCoro::Task<T> onWorker(const FileSystemScope &scope, QString path, Job job) {
    // A copy: the caller's scope may gain grants while the job runs.
    QFuture<Outcome<T>> future = QtConcurrent::run(
        [scope = scope, path = std::move(path), job = std::move(job)]() -> Outcome<T> {
            // Resolving touches the disk, so it happens on the worker as well. A path outside the
            // scope ends here with the refusal text, and the job does not run.
            const auto resolved = scope.resolve(path);
            if (!resolved)
                return Failure{*scope.refusal(path)};
            return job(*resolved);
        });
    QFutureWatcher<Outcome<T>> watcher;
    watcher.setFuture(future);
    // A future that is already finished needs no wait. One that finishes just after this test is
    // not missed, because the watcher emits finished from the event loop and not from the worker
    // thread.
    if (!future.isFinished())
        co_await nextSignal(&watcher, &QFutureWatcherBase::finished);
    Outcome<T> outcome = future.result();
    if (auto *failed = std::get_if<Failure>(&outcome))
        throw Error(failed->message);
    co_return std::get<T>(std::move(outcome));
}

// Stands in for void, which a std::variant cannot hold, in jobs that have nothing to return.
struct Done {};

Failure failure(const QString &what, const QString &path, const QString &reason) {
    return Failure{QStringLiteral("Failed to %1 %2: %3").arg(what, path, reason)};
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failure before that
// leaves an existing file as it was.
Outcome<Done> writeAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("write"), path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is taken before cancelWriting, which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(QStringLiteral("write"), path, reason);
    }
    if (!file.commit())
        return failure(QStringLiteral("write"), path, file.errorString());
    return Done{};
}

Outcome<QByteArray> readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("read"), path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns a plain byte array even when reading fails, so the error state is what tells
    // a failure from a short or empty file.
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("read"), path, file.errorString());
    return bytes;
}

} // namespace

LocalFileSystemService::LocalFileSystemService(std::shared_ptr<FileSystemScope> scope)
    : m_scope(std::move(scope)) {}

// Each job is a named local before it is handed to onWorker: GCC 12 destroys temporaries
// with non-trivial captures twice when they appear inside a co_await expression.

QCoro::Task<bool> LocalFileSystemService::exists(QString path) {
    // A path outside the scope throws, so false means that an allowed path does not exist.
    auto job = [](const QString &resolved) {
        return Outcome<bool>(QFileInfo::exists(resolved));
    };
    co_return co_await onWorker<bool>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<> LocalFileSystemService::makeDirectory(QString path, bool recursive) {
    auto job = [recursive](const QString &resolved) {
        // mkpath creates missing parents and accepts a folder that is already there. mkdir needs
        // an existing parent and fails when the folder exists.
        const bool made = recursive ? QDir().mkpath(resolved) : QDir().mkdir(resolved);
        if (!made)
            return Outcome<Done>(failure(QStringLiteral("create folder"), resolved,
                                         QStringLiteral("the folder could not be created")));
        // Both returns spell out Outcome<Done> because a lambda without a declared return type
        // must deduce the same one from each.
        return Outcome<Done>(Done{});
    };
    co_await onWorker<Done>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<QString> LocalFileSystemService::readTextFile(QString path) {
    auto job = [](const QString &resolved) {
        auto bytes = readAll(resolved);
        // The failure is wrapped again because Outcome<QByteArray> and Outcome<QString> are
        // different types.
        if (auto *failed = std::get_if<Failure>(&bytes))
            return Outcome<QString>(*failed);
        // Invalid UTF-8 does not fail; fromUtf8 puts replacement characters in its place. readFile
        // returns the bytes unchanged.
        return Outcome<QString>(QString::fromUtf8(std::get<QByteArray>(bytes)));
    };
    co_return co_await onWorker<QString>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<QByteArray> LocalFileSystemService::readFile(QString path) {
    auto job = [](const QString &resolved) {
        return readAll(resolved);
    };
    co_return co_await onWorker<QByteArray>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<> LocalFileSystemService::writeTextFile(QString path, QString text) {
    // Encoded before the job is made, so the worker gets finished bytes and both write methods
    // share writeAtomically.
    QByteArray bytes = text.toUtf8();
    auto job = [bytes = std::move(bytes)](const QString &resolved) {
        return writeAtomically(resolved, bytes);
    };
    co_await onWorker<Done>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<> LocalFileSystemService::writeFile(QString path, QByteArray bytes) {
    auto job = [bytes = std::move(bytes)](const QString &resolved) {
        return writeAtomically(resolved, bytes);
    };
    co_await onWorker<Done>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<> LocalFileSystemService::remove(QString path, bool recursive) {
    auto job = [recursive](const QString &resolved) {
        const QFileInfo info(resolved);
        bool removed = false;
        // rmdir removes only an empty folder, so without the recursive flag a folder with contents
        // is reported as a failure.
        if (info.isDir() && !info.isSymLink())
            removed = recursive ? QDir(resolved).removeRecursively() : QDir().rmdir(resolved);
        else
            removed = QFile::remove(resolved);
        // info picks the reason: for a path with nothing there, isDir is false, QFile::remove
        // fails and the message says that it does not exist.
        if (!removed)
            return Outcome<Done>(failure(QStringLiteral("remove"), resolved,
                                         info.exists() ? QStringLiteral("it could not be removed")
                                                       : QStringLiteral("it does not exist")));
        return Outcome<Done>(Done{});
    };
    co_await onWorker<Done>(*m_scope, std::move(path), std::move(job));
}

QCoro::Task<QList<DirEntry>> LocalFileSystemService::listDirectory(QString path) {
    auto job = [](const QString &resolved) {
        const QDir dir(resolved);
        // Listing a missing folder would give an empty list, so this test keeps it apart from an
        // empty folder.
        if (!dir.exists())
            return Outcome<QList<DirEntry>>(
                failure(QStringLiteral("list"), resolved, QStringLiteral("no such folder")));
        QList<DirEntry> entries;
        // Hidden adds dot files, and System adds entries such as sockets and broken links, which
        // would otherwise be left out.
        const auto infos = dir.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        // isDir and isFile follow links, so a link to a folder is marked as both a folder and a
        // link.
        for (const QFileInfo &info : infos)
            entries.append({info.fileName(), info.isDir(), info.isFile(), info.isSymLink()});
        return Outcome<QList<DirEntry>>(std::move(entries));
    };
    co_return co_await onWorker<QList<DirEntry>>(*m_scope, std::move(path), std::move(job));
}

} // namespace quilltide

/*
 * Carries out file operations on the worker pool, each confined to the paths the scope allows. A
 * method wraps its work with inScope, which resolves the path on the worker and either throws the
 * refusal or passes the resolved path on, and then awaits the job through runOnWorker. The two
 * write methods also take the one-write grant from the shared scope, after the job has copied that
 * scope and before the job is awaited. Operations that fail throw an Error naming the action, the
 * path and the reason.
 */
#include "host/system/localfilesystemservice.h"

#include "host/error.h"
#include "host/workerjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quilltide {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason) {
    throw Error(QStringLiteral("Failed to %1 %2: %3").arg(what, path, reason));
}

// The job, run on the worker pool against the path as the scope resolves it there. The scope
// is copied: the caller's may gain grants while the job runs.
template <typename Job> auto inScope(const FileSystemScope &scope, QString path, Job job) {
    return [scope, path = std::move(path), job = std::move(job)]() {
        const auto resolved = scope.resolve(path);
        // The two calls have to agree: refusal() must give a reason for each path resolve() turns
        // down, because its result is dereferenced directly.
        if (!resolved)
            throw Error(*scope.refusal(path));
        return job(*resolved);
    };
}

// QSaveFile fills a temporary file and puts it in place of the target on commit, so a failure
// before that leaves the old content untouched.
void writeAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("write"), path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Copied first, because cancelWriting() replaces the error string with its own message
        // about the cancellation.
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(QStringLiteral("write"), path, reason);
    }
    if (!file.commit())
        fail(QStringLiteral("write"), path, file.errorString());
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll() has no failure value of its own: an empty array may be an empty file or a failed
    // read, and only error() tells them apart.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("read"), path, file.errorString());
    return bytes;
}

} // namespace

LocalFileSystemService::LocalFileSystemService(std::shared_ptr<FileSystemScope> scope)
    : m_scope(std::move(scope)) {}

// Each job is a named local before it is awaited: GCC 12 destroys temporaries with
// non-trivial captures twice when they appear inside a co_await expression.

QCoro::Task<bool> LocalFileSystemService::exists(QString path) {
    auto job = inScope(*m_scope, std::move(path),
                       [](const QString &resolved) { return QFileInfo::exists(resolved); });
    co_return co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<> LocalFileSystemService::makeDirectory(QString path, bool recursive) {
    auto job = inScope(*m_scope, std::move(path), [recursive](const QString &resolved) {
        // mkpath() creates missing parents and accepts a folder that is already there; mkdir()
        // fails in both cases.
        const bool made = recursive ? QDir().mkpath(resolved) : QDir().mkdir(resolved);
        if (!made)
            fail(QStringLiteral("create folder"), resolved,
                 QStringLiteral("the folder could not be created"));
    });
    co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<QString> LocalFileSystemService::readTextFile(QString path) {
    auto job = inScope(*m_scope, std::move(path), [](const QString &resolved) {
        // Bytes that are not valid UTF-8 become replacement characters, so only readFile() returns
        // such content unchanged.
        return QString::fromUtf8(readAll(resolved));
    });
    co_return co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<QByteArray> LocalFileSystemService::readFile(QString path) {
    auto job = inScope(*m_scope, std::move(path), &readAll);
    co_return co_await runOnWorker(nullptr, std::move(job));
}

// A write uses up the one-write grant of a save dialog: the job keeps its own copy of the scope.
QCoro::Task<> LocalFileSystemService::writeTextFile(QString path, QString text) {
    // The path is copied here, not moved, because takeOneWrite() still needs it below.
    auto job = inScope(*m_scope, path, [bytes = text.toUtf8()](const QString &resolved) {
        writeAtomically(resolved, bytes);
    });
    m_scope->takeOneWrite(path);
    co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<> LocalFileSystemService::writeFile(QString path, QByteArray bytes) {
    auto job = inScope(*m_scope, path, [bytes = std::move(bytes)](const QString &resolved) {
        writeAtomically(resolved, bytes);
    });
    // Must come after inScope(), whose copy still holds the grant, and before the await, so that a
    // second write begun meanwhile finds it used. The grant is gone even if this write fails.
    m_scope->takeOneWrite(path);
    co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<> LocalFileSystemService::remove(QString path, bool recursive) {
    auto job = inScope(*m_scope, std::move(path), [recursive](const QString &resolved) {
        const QFileInfo info(resolved);
        bool removed = false;
        // isDir() follows links, so a link to a folder needs the second test: it is removed like a
        // file, and the folder it points to keeps its contents.
        if (info.isDir() && !info.isSymLink())
            removed = recursive ? QDir(resolved).removeRecursively() : QDir().rmdir(resolved);
        else
            removed = QFile::remove(resolved);
        if (!removed)
            fail(QStringLiteral("remove"), resolved,
                 info.exists() ? QStringLiteral("it could not be removed")
                               : QStringLiteral("it does not exist"));
    });
    co_await runOnWorker(nullptr, std::move(job));
}

QCoro::Task<QList<DirEntry>> LocalFileSystemService::listDirectory(QString path) {
    auto job = inScope(*m_scope, std::move(path), [](const QString &resolved) {
        const QDir dir(resolved);
        // A missing folder would otherwise give an empty list, just like a folder with nothing in
        // it.
        if (!dir.exists())
            fail(QStringLiteral("list"), resolved, QStringLiteral("no such folder"));
        QList<DirEntry> entries;
        const auto infos = dir.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        // A link to a folder is reported as both folder and link; a dangling link is neither
        // folder nor file, only a link.
        for (const QFileInfo &info : infos)
            entries.append({info.fileName(), info.isDir(), info.isFile(), info.isSymLink()});
        return entries;
    });
    co_return co_await runOnWorker(nullptr, std::move(job));
}

} // namespace quilltide

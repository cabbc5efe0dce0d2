/*
 * Builds a skill package's ZIP archive entirely in memory through libzip. build() opens an archive
 * on a growable buffer, adds folders and files in package order, and closes the archive, which is
 * when the buffer receives the ZIP data; readAll() then copies the buffer out. A libzip failure
 * ends in fail(), which throws Error, and the smart pointers release the archive and the buffer on
 * the way out.
 */
#include "refine/skills/skillarchive.h"

#include "host/error.h"
#include "refine/skills/ziplibrary.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace quilltide {

namespace {

const ZipLibrary &zip() {
    return ZipLibrary::require();
}

// The message is copied into a QString before the throw, because unwinding may release the archive
// or source that owns the error.
[[noreturn]] void fail(zip_error_t *error) {
    const QString message = QString::fromUtf8(zip().errorStrerror(error));
    throw Error(message);
}

[[noreturn]] void fail(zip_t *archive) {
    fail(zip().getError(archive));
}

struct SourceFree {
    void operator()(zip_source_t *source) const { zip().sourceFree(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
    void operator()(zip_t *archive) const { zip().discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

// Takes the index straight from dirAdd() or fileAdd(); a negative one means that call failed, so
// one check covers both steps.
void store(zip_t *archive, zip_int64_t index) {
    if (index < 0 ||
        zip().setFileCompression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0)
        fail(archive);
}

// Adds the directory entries `path` needs that are not there yet, outermost first.
void addFolders(zip_t *archive, const QString &path, QSet<QString> &made) {
    // The last part is the file name and gets no entry: "a/b/c.md" adds "a/" and then "a/b/",
    // while "c.md" adds nothing.
    const QStringList parts = path.split(QLatin1Char('/'));
    QString folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += parts.at(i) + QLatin1Char('/');
        if (made.contains(folder))
            continue;
        made.insert(folder);
        store(archive, zip().dirAdd(archive, folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8));
    }
}

QByteArray readAll(zip_source_t *source) {
    zip_stat_t stat;
    zip().statInit(&stat);
    if (zip().sourceStat(source, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE))
        fail(zip().sourceError(source));
    if (zip().sourceOpen(source) < 0)
        fail(zip().sourceError(source));
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip().sourceRead(source, bytes.data(), stat.size);
    zip().sourceClose(source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        fail(zip().sourceError(source));
    return bytes;
}

} // namespace

QByteArray SkillArchive::build(const SkillPackage &package) {
    zip_error_t error;
    zip().errorInit(&error);
    SourcePtr buffer(zip().sourceBufferCreate(nullptr, 0, 0, &error));
    if (!buffer)
        fail(&error);
    ArchivePtr archive(zip().openFromSource(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive)
        fail(&error);
    // The archive releases the buffer when it is closed; keep it to read the result.
    zip().sourceKeep(buffer.get());

    // Sources read the contents when the archive is closed, so they must live until then.
    QList<QByteArray> contents;
    contents.reserve(package.files.size());
    QSet<QString> folders;
    for (const SkillFile &file : package.files) {
        addFolders(archive.get(), file.path, folders);
        contents.append(file.content.toUtf8());
        const QByteArray &bytes = contents.last();
        zip_source_t *source =
            zip().sourceBuffer(archive.get(), bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            fail(archive.get());
        const zip_int64_t index = zip().fileAdd(archive.get(), file.path.toUtf8().constData(),
                                                source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // A source belongs to the archive once fileAdd() has succeeded; after a failure it is
            // still ours to free.
            zip().sourceFree(source);
            fail(archive.get());
        }
        store(archive.get(), index);
    }
    // If closing fails the archive stays open, and its pointer still discards it while the
    // exception unwinds.
    if (zip().close(archive.get()) < 0)
        fail(archive.get());
    static_cast<void>(archive.release()); // closed: nothing left to discard
    return readAll(buffer.get());
}

} // namespace quilltide

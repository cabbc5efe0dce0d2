#include "host/update/bundleunpacker.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

namespace quilltide {

namespace {

struct ReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};

QString archiveError(archive *a) {
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

[[noreturn]] void refuse(const QString &path, const QString &why) {
    throw Error(QStringLiteral("The update archive is unsafe: %1 (%2)").arg(path, why));
}

// The path's components after dropping "." parts, or nullopt when it is absolute or has "..".
std::optional<QStringList> insideComponents(const QString &path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// A symbolic link's target, read relative to the link's own folder, must stay inside.
bool linkStaysInside(const QStringList &linkPath, const QString &target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList resolved = linkPath.mid(0, linkPath.size() - 1);
    for (const QString &part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved << part;
    }
    return true;
}

} // namespace

void BundleUnpacker::unpack(const QString &archivePath, const QString &destination) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // Belt and braces: libarchive's own checks stay on beside ours. (Absolute paths are ours:
    // each entry is written at its full path under the destination.)
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QByteArray file = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), file.constData(), 1 << 16) != ARCHIVE_OK)
        throw Error(
            QStringLiteral("Cannot open the update archive: %1").arg(archiveError(reader.get())));

    const QDir root(destination);
    int entries = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw Error(QStringLiteral("Cannot read the update archive: %1")
                            .arg(archiveError(reader.get())));
        const QString path = QString::fromUtf8(archive_entry_pathname(entry));
        const std::optional<QStringList> parts = insideComponents(path);
        if (!parts)
            refuse(path, QStringLiteral("a path outside the bundle"));
        if (parts->isEmpty())
            continue; // "./" itself
        const mode_t type = archive_entry_filetype(entry);
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const std::optional<QStringList> target = insideComponents(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty())
                refuse(path, QStringLiteral("a link to outside the bundle"));
            archive_entry_set_hardlink(
                entry, QFile::encodeName(root.filePath(target->join(u'/'))).constData());
        } else if (type == AE_IFLNK) {
            if (!linkStaysInside(*parts, QString::fromUtf8(archive_entry_symlink(entry))))
                refuse(path, QStringLiteral("a link to outside the bundle"));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse(path, QStringLiteral("a special file"));
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_pathname(entry,
                                   QFile::encodeName(root.filePath(parts->join(u'/'))).constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw Error(
                QStringLiteral("Cannot unpack %1: %2").arg(path, archiveError(writer.get())));
        if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    throw Error(QStringLiteral("Cannot read the update archive: %1")
                                    .arg(archiveError(reader.get())));
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    throw Error(QStringLiteral("Cannot unpack %1: %2")
                                    .arg(path, archiveError(writer.get())));
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw Error(
                QStringLiteral("Cannot unpack %1: %2").arg(path, archiveError(writer.get())));
        ++entries;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw Error(QStringLiteral("Cannot unpack the update: %1").arg(archiveError(writer.get())));
    if (entries == 0)
        throw Error(QStringLiteral("The update archive is empty"));
}

} // namespace quilltide

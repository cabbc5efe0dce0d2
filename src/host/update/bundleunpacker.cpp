/*
 * Streams a tar archive entry by entry from a libarchive reader to a libarchive disk writer,
 * checking each entry before its header is written. Names are split into components, links are
 * recorded in a LinkMap that later entries are tested against, and the bytes written are counted
 * against a budget. The first refusal throws, which frees reader and writer but leaves the files
 * written so far. Since the checks depend on the links seen earlier, entries must be handled in
 * archive order.
 */
#include "host/update/bundleunpacker.h"

#include "host/error.h"
#include "host/update/archivelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <optional>

namespace quilltide {

namespace {

const ArchiveLibrary &lib() {
    return ArchiveLibrary::require();
}

// unique_ptr calls this only for a non-null archive, which the library itself made, so the library
// is already loaded when lib() is called here.
struct ReaderDeleter {
    void operator()(archive *a) const { lib().readFree(a); }
};
struct WriterDeleter {
    void operator()(archive *a) const { lib().writeFree(a); }
};

QString archiveError(archive *a) {
    const char *text = lib().errorString(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// A full disk is said as such: the user can act on it, not on libarchive's "Write failed".
[[noreturn]] void writeFailed(const QString &path, archive *writer, const QString &destination) {
    // The message names the folder that holds the destination, as the destination itself may be a
    // temporary folder the user has never seen.
    if (lib().errorNumber(writer) == ENOSPC)
        throw Error(QStringLiteral("Not enough free space in %1")
                        .arg(QDir::toNativeSeparators(QFileInfo(destination).absolutePath())));
    throw Error(QStringLiteral("Cannot unpack %1: %2").arg(path, archiveError(writer)));
}

[[noreturn]] void refuse(const QString &path, const QString &why) {
    throw Error(QStringLiteral("The update archive is unsafe: %1 (%2)").arg(path, why));
}

// The path's components after dropping "." parts, or nullopt when it is absolute or has "..".
std::optional<QStringList> insideComponents(const QString &path) {
    // "./quilltide//bin" gives quilltide and bin, and "./" gives an empty list, which is not the
    // same as nullopt. "a/../b" is refused although it would end inside, so callers never have to
    // resolve "..".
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

// The symbolic links unpacked so far, and every path a link's target was resolved through:
// a link may neither lead through another link nor become a step of an earlier link's way,
// since either would let the pair point somewhere neither points alone.
class LinkMap {
public:
    // Tests the growing prefixes of the first count parts: for quilltide/lib/x and a count of 2
    // these are quilltide and quilltide/lib. The caller chooses with count whether the last part
    // may itself be a link.
    bool passesThroughLink(const QStringList &parts, qsizetype count) const {
        QString prefix;
        for (qsizetype i = 0; i < count; ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + parts.at(i);
            if (m_links.contains(prefix))
                return true;
        }
        return false;
    }

    // Resolves a symbolic link's target relative to the link's own folder; it must stay in
    // the bundle's top folder and never step through a link.
    void addSymlink(const QString &path, const QStringList &linkPath, const QString &target) {
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
            refuse(path, QStringLiteral("a link to outside the bundle"));
        // Covers the reverse order: an earlier link already relies on this path being an ordinary
        // folder or file, and turning it into a link now would change where that earlier one ends.
        if (m_traversed.contains(linkPath.join(u'/')))
            refuse(path, QStringLiteral("a link that another link passes through"));
        // Starts in the link's folder: quilltide/lib/a.so with target "../bin/x" goes from
        // quilltide/lib to quilltide, then to quilltide/bin and quilltide/bin/x. The last two are
        // recorded as steps.
        QStringList resolved = linkPath.mid(0, linkPath.size() - 1);
        QStringList steps;
        for (const QString &part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                // One remaining part is the bundle's top folder; removing it would step out, even
                // if the target came back in afterwards.
                if (resolved.size() <= 1)
                    refuse(path, QStringLiteral("a link to outside the bundle"));
                resolved.removeLast();
                continue;
            }
            resolved << part;
            const QString step = resolved.join(u'/');
            // The second half catches a link whose way leads through itself, which is not in
            // m_links until the whole target has been accepted.
            if (m_links.contains(step) || step == linkPath.join(u'/'))
                refuse(path, QStringLiteral("a link through another link"));
            steps << step;
        }
        m_links.insert(linkPath.join(u'/'));
        for (const QString &step : std::as_const(steps))
            m_traversed.insert(step);
    }

private:
    // Both sets hold paths joined with "/" and without "." parts, the form insideComponents()
    // yields; a path spelled otherwise would not be found.
    QSet<QString> m_links;
    QSet<QString> m_traversed;
};

} // namespace

void BundleUnpacker::unpack(const QString &archivePath, const QString &destination) {
    unpack(archivePath, destination, Limits{});
}

void BundleUnpacker::unpack(const QString &archivePath, const QString &destination,
                            const Limits &limits) {
    std::unique_ptr<archive, ReaderDeleter> reader(lib().readNew());
    lib().readSupportFilterGzip(reader.get());
    lib().readSupportFormatTar(reader.get());
    std::unique_ptr<archive, WriterDeleter> writer(lib().writeDiskNew());
    // Belt and braces: libarchive's own checks stay on beside ours. (Absolute paths are ours:
    // each entry is written at its full path under the destination.)
    lib().writeDiskSetOptions(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QByteArray file = QFile::encodeName(archivePath);
    if (lib().readOpenFilename(reader.get(), file.constData(), 1 << 16) != ARCHIVE_OK)
        throw Error(
            QStringLiteral("Cannot open the update archive: %1").arg(archiveError(reader.get())));

    // A small archive that unpacks to gigabytes is a bomb, not a bundle.
    const qint64 budget =
        qMin(limits.maxBytes, QFileInfo(archivePath).size() * qMax<qint64>(limits.maxExpansion, 1));
    // With the default limits a 50 MiB archive may unpack to 200 MiB, and from 256 MiB upwards the
    // fixed 1 GiB is the smaller bound. A maxExpansion below 1 counts as 1.
    const QString tooLarge = QStringLiteral("unpacks to more than %1 bytes").arg(budget);
    qint64 unpacked = 0;
    const QDir root(destination);
    LinkMap links;
    int entries = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = lib().readNextHeader(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Also stops on libarchive's warnings, which are not ARCHIVE_OK, so an entry read only in
        // part is not unpacked.
        if (status != ARCHIVE_OK)
            throw Error(QStringLiteral("Cannot read the update archive: %1")
                            .arg(archiveError(reader.get())));
        const QString path = QString::fromUtf8(lib().entryPathname(entry));
        // Counted before the skip below, so "./" entries use up the limit as well; with a limit of
        // 20000 the 20001st header is refused.
        if (++entries > limits.maxEntries)
            refuse(path, QStringLiteral("more than %1 entries").arg(limits.maxEntries));
        const std::optional<QStringList> parts = insideComponents(path);
        if (!parts)
            refuse(path, QStringLiteral("a path outside the bundle"));
        if (parts->isEmpty())
            continue; // "./" itself
        // Leaves out the last part and tests only the folders above the entry, since writing below
        // a link would land wherever that link points.
        if (links.passesThroughLink(*parts, parts->size() - 1))
            refuse(path, QStringLiteral("a path through a link"));
        const mode_t type = lib().entryFiletype(entry);
        if (const char *hardlink = lib().entryHardlink(entry)) {
            const std::optional<QStringList> target = insideComponents(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty())
                refuse(path, QStringLiteral("a link to outside the bundle"));
            // Here the last part counts too, so a hard link cannot name a symbolic link.
            if (links.passesThroughLink(*target, target->size()))
                refuse(path, QStringLiteral("a link through another link"));
            // A hard link's target is given from the archive's root and is resolved while
            // unpacking, so it needs the full path under the destination, just like the entry's
            // own name.
            lib().entrySetHardlink(
                entry, QFile::encodeName(root.filePath(target->join(u'/'))).constData());
        } else if (type == AE_IFLNK) {
            // The target stays as the archive has it: being relative, it still fits after the
            // bundle has been moved from the staging folder to its final place.
            links.addSymlink(path, *parts, QString::fromUtf8(lib().entrySymlink(entry)));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse(path, QStringLiteral("a special file"));
        }
        const bool hasData = lib().entrySize(entry) > 0 && !lib().entryHardlink(entry);
        // Subtracting keeps the comparison from overflowing, and unpacked never exceeds budget, so
        // the difference is not negative. This refuses by the declared size before the file is
        // created; the loop below measures the blocks themselves.
        if (hasData && lib().entrySize(entry) > budget - unpacked)
            refuse(path, tooLarge);
        // 04775 becomes 0755 and 0664 becomes 0644: besides the set-id bits, write permission for
        // group and others is dropped.
        lib().entrySetPerm(entry, lib().entryPerm(entry) & 0755);
        lib().entrySetPathname(entry,
                               QFile::encodeName(root.filePath(parts->join(u'/'))).constData());
        if (lib().writeHeader(writer.get(), entry) != ARCHIVE_OK)
            writeFailed(path, writer.get(), destination);
        if (hasData) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Sparse entries can place a block far out: the end of the file is what counts.
            qint64 end = 0;
            for (;;) {
                const int read = lib().readDataBlock(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    throw Error(QStringLiteral("Cannot read the update archive: %1")
                                    .arg(archiveError(reader.get())));
                // A block of 4096 bytes at offset 1000000 makes the end 1004096, however little
                // came before it.
                end = qMax(end, qint64(offset) + qint64(size));
                if (end > budget - unpacked)
                    refuse(path, tooLarge);
                if (lib().writeDataBlock(writer.get(), block, size, offset) != ARCHIVE_OK)
                    writeFailed(path, writer.get(), destination);
            }
            unpacked += end;
        }
        if (lib().writeFinishEntry(writer.get()) != ARCHIVE_OK)
            writeFailed(path, writer.get(), destination);
    }
    // libarchive puts off some folder times and permissions until closing, so this can still fail;
    // the deleter would discard that result.
    if (lib().writeClose(writer.get()) != ARCHIVE_OK)
        throw Error(QStringLiteral("Cannot unpack the update: %1").arg(archiveError(writer.get())));
    // An archive with nothing but "./" passes here, and BundleInstaller::unpackedBundle() then
    // finds no bundle in it.
    if (entries == 0)
        throw Error(QStringLiteral("The update archive is empty"));
}

} // namespace quilltide

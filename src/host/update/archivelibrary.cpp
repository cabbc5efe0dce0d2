/*
 * Loads libarchive at run time and gathers its functions as pointers in one table, so a missing
 * library becomes an Error from require(). load() is all or nothing: it returns a table only when
 * each symbol was found. require() loads on its first call and keeps the outcome, success or
 * failure, for the rest of the process.
 */
#include "host/update/archivelibrary.h"

#include "host/error.h"

#include <QStringList>

#include <dlfcn.h>

#include <type_traits>

namespace quilltide {

const ArchiveLibrary *ArchiveLibrary::load(const char *soname, QString *problem) {
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later.
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        *problem = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    auto *library = new ArchiveLibrary;
    QStringList missing;
    // The cast takes its type from the member itself, so a member's declared signature must match
    // the C function; the compiler cannot check that. Missing names are collected so that one
    // message lists them together.
    const auto resolve = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function)
            missing.append(QString::fromLatin1(name));
    };
    resolve(library->readNew, "archive_read_new");
    resolve(library->readFree, "archive_read_free");
    resolve(library->readSupportFilterGzip, "archive_read_support_filter_gzip");
    resolve(library->readSupportFormatTar, "archive_read_support_format_tar");
    resolve(library->readOpenFilename, "archive_read_open_filename");
    resolve(library->readNextHeader, "archive_read_next_header");
    resolve(library->readDataBlock, "archive_read_data_block");
    resolve(library->writeDiskNew, "archive_write_disk_new");
    resolve(library->writeDiskSetOptions, "archive_write_disk_set_options");
    resolve(library->writeHeader, "archive_write_header");
    resolve(library->writeDataBlock, "archive_write_data_block");
    resolve(library->writeFinishEntry, "archive_write_finish_entry");
    resolve(library->writeClose, "archive_write_close");
    resolve(library->writeFree, "archive_write_free");
    resolve(library->errorString, "archive_error_string");
    resolve(library->errorNumber, "archive_errno");
    resolve(library->entryPathname, "archive_entry_pathname");
    resolve(library->entrySetPathname, "archive_entry_set_pathname");
    resolve(library->entryFiletype, "archive_entry_filetype");
    resolve(library->entryHardlink, "archive_entry_hardlink");
    resolve(library->entrySetHardlink, "archive_entry_set_hardlink");
    resolve(library->entrySymlink, "archive_entry_symlink");
    resolve(library->entrySize, "archive_entry_size");
    resolve(library->entryPerm, "archive_entry_perm");
    resolve(library->entrySetPerm, "archive_entry_set_perm");
    if (!missing.isEmpty()) {
        *problem = QStringLiteral("%1 lacks %2").arg(QLatin1String(soname), missing.join(u", "));
        delete library;
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open, since closing it could unmap the code these pointers lead to.
    return library;
}

const ArchiveLibrary &ArchiveLibrary::require() {
    // Declared before the library because load() writes to it during that initialization, which
    // runs once even if several threads arrive together. After a failure, later calls throw with
    // this same text and do not try again.
    static QString problem;
    static const ArchiveLibrary *const library = load(kSoname, &problem);
    if (!library)
        throw Error(
            QStringLiteral("Updates cannot be unpacked: libarchive could not be loaded (%1)")
                .arg(problem));
    return *library;
}

} // namespace quilltide

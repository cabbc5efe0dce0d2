#pragma once

#include <QString>

#include <archive.h>
#include <archive_entry.h>

namespace quilltide {

// libarchive, loaded the first time an update is unpacked: with the compression and XML
// libraries it links it stayed resident for the whole run of every window, which unpacks an
// update seldom if ever.
class ArchiveLibrary final {
public:
    static constexpr char kSoname[] = "libarchive.so.13";

    // The loaded library; throws Error saying that updates cannot be unpacked and why when it
    // cannot be loaded. Loads it once, from any thread; never unloaded.
    static const ArchiveLibrary &require();
    // The library at `soname` (a file name from the system's library path); nullptr with
    // `problem` set when it cannot be loaded or lacks a function.
    static const ArchiveLibrary *load(const char *soname, QString *problem);

    decltype(&archive_read_new) readNew = nullptr;
    decltype(&archive_read_free) readFree = nullptr;
    decltype(&archive_read_support_filter_gzip) readSupportFilterGzip = nullptr;
    decltype(&archive_read_support_format_tar) readSupportFormatTar = nullptr;
    decltype(&archive_read_open_filename) readOpenFilename = nullptr;
    decltype(&archive_read_next_header) readNextHeader = nullptr;
    decltype(&archive_read_data_block) readDataBlock = nullptr;
    decltype(&archive_write_disk_new) writeDiskNew = nullptr;
    decltype(&archive_write_disk_set_options) writeDiskSetOptions = nullptr;
    decltype(&archive_write_header) writeHeader = nullptr;
    decltype(&archive_write_data_block) writeDataBlock = nullptr;
    decltype(&archive_write_finish_entry) writeFinishEntry = nullptr;
    decltype(&archive_write_close) writeClose = nullptr;
    decltype(&archive_write_free) writeFree = nullptr;
    decltype(&archive_error_string) errorString = nullptr;
    decltype(&archive_errno) errorNumber = nullptr;
    decltype(&archive_entry_pathname) entryPathname = nullptr;
    decltype(&archive_entry_set_pathname) entrySetPathname = nullptr;
    decltype(&archive_entry_filetype) entryFiletype = nullptr;
    decltype(&archive_entry_hardlink) entryHardlink = nullptr;
    decltype(&archive_entry_set_hardlink) entrySetHardlink = nullptr;
    decltype(&archive_entry_symlink) entrySymlink = nullptr;
    decltype(&archive_entry_size) entrySize = nullptr;
    decltype(&archive_entry_perm) entryPerm = nullptr;
    decltype(&archive_entry_set_perm) entrySetPerm = nullptr;

private:
    ArchiveLibrary() = default;
};

} // namespace quilltide

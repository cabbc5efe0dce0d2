#pragma once

#include <QString>

#include <zip.h>

namespace quilltide {

// libzip, loaded the first time a skill package is zipped: it brings libcrypto with it, and a
// window that never downloads a package kept both resident for its whole run.
class ZipLibrary final {
public:
    static constexpr char kSoname[] = "libzip.so.4";

    // The loaded library; throws Error saying that ZIP archives cannot be made and why when it
    // cannot be loaded. Loads it once, from any thread; never unloaded.
    static const ZipLibrary &require();
    // The library at `soname` (a file name from the system's library path); nullptr with
    // `problem` set when it cannot be loaded or lacks a function.
    static const ZipLibrary *load(const char *soname, QString *problem);

    decltype(&zip_error_init) errorInit = nullptr;
    decltype(&zip_error_strerror) errorStrerror = nullptr;
    decltype(&zip_get_error) getError = nullptr;
    decltype(&zip_source_buffer_create) sourceBufferCreate = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_keep) sourceKeep = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_source_error) sourceError = nullptr;
    decltype(&zip_source_stat) sourceStat = nullptr;
    decltype(&zip_source_open) sourceOpen = nullptr;
    decltype(&zip_source_read) sourceRead = nullptr;
    decltype(&zip_source_close) sourceClose = nullptr;
    decltype(&zip_stat_init) statInit = nullptr;
    decltype(&zip_open_from_source) openFromSource = nullptr;
    decltype(&zip_dir_add) dirAdd = nullptr;
    decltype(&zip_file_add) fileAdd = nullptr;
    decltype(&zip_set_file_compression) setFileCompression = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;

private:
    ZipLibrary() = default;
};

} // namespace quilltide

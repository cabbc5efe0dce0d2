/*
 * Binds libzip at run time instead of linking to it. One load opens the shared library and fills a
 * table of function pointers whose types come from zip.h; callers reach the table through a
 * process-wide pointer that is set on first use.
 */
#include "refine/skills/ziplibrary.h"

#include "host/error.h"

#include <QStringList>

#include <dlfcn.h>

#include <type_traits>

namespace quilltide {

const ZipLibrary *ZipLibrary::load(const char *soname, QString *problem) {
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        *problem = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    auto *library = new ZipLibrary;
    QStringList missing;
    // The cast takes its type from the member being filled; the reference is removed because
    // dlsym() returns a plain pointer. Missing names are collected, so the problem lists them
    // together.
    const auto resolve = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function)
            missing.append(QString::fromLatin1(name));
    };
    // A pointer added to the class needs its own line here; otherwise it stays null and is not
    // reported as missing.
    resolve(library->errorInit, "zip_error_init");
    resolve(library->errorStrerror, "zip_error_strerror");
    resolve(library->getError, "zip_get_error");
    resolve(library->sourceBufferCreate, "zip_source_buffer_create");
    resolve(library->sourceBuffer, "zip_source_buffer");
    resolve(library->sourceKeep, "zip_source_keep");
    resolve(library->sourceFree, "zip_source_free");
    resolve(library->sourceError, "zip_source_error");
    resolve(library->sourceStat, "zip_source_stat");
    resolve(library->sourceOpen, "zip_source_open");
    resolve(library->sourceRead, "zip_source_read");
    resolve(library->sourceClose, "zip_source_close");
    resolve(library->statInit, "zip_stat_init");
    resolve(library->openFromSource, "zip_open_from_source");
    resolve(library->dirAdd, "zip_dir_add");
    resolve(library->fileAdd, "zip_file_add");
    resolve(library->setFileCompression, "zip_set_file_compression");
    resolve(library->close, "zip_close");
    resolve(library->discard, "zip_discard");
    if (!missing.isEmpty()) {
        *problem = QStringLiteral("%1 lacks %2").arg(QLatin1String(soname), missing.join(u", "));
        delete library;
        dlclose(handle);
        return nullptr;
    }
    // The handle is not closed on success, because the pointers lead into the loaded library.
    return library;
}

const ZipLibrary &ZipLibrary::require() {
    static QString problem;
    // The static runs load() once, so a failure is remembered too: later calls throw the same
    // message without another try.
    static const ZipLibrary *const library = load(kSoname, &problem);
    if (!library)
        throw Error(QStringLiteral("ZIP archives cannot be made: libzip could not be loaded (%1)")
                        .arg(problem));
    return *library;
}

} // namespace quilltide

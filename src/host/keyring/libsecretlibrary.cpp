/*
 * Binds libsecret at run time through a table of typed function pointers, so callers reach it by
 * way of get() and must be ready for nullptr.
 */
#include "host/keyring/libsecretlibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace quilltide {

bool LibsecretLibrary::load() {
    // The library's own soname, from the system's library path; never unloaded.
    void *handle = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return false;
    bool complete = true;
    const auto resolve = [&](auto &function, const char *name) {
        // The cast takes its type from the member, which the header declares from the real
        // prototype, so pointer and signature stay in step.
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        // One missing symbol makes the whole load fail, so a caller holding the library can use
        // each pointer unchecked.
        complete = complete && function != nullptr;
    };
    resolve(passwordLookupSync, "secret_password_lookup_sync");
    resolve(passwordStoreSync, "secret_password_store_sync");
    resolve(passwordFree, "secret_password_free");
    // dlsym on a handle also searches that library's dependencies, which is how the GLib and GIO
    // names are found through libsecret.
    resolve(errorFree, "g_error_free");
    resolve(free, "g_free");
    resolve(ioErrorQuark, "g_io_error_quark");
    resolve(dbusErrorQuark, "g_dbus_error_quark");
    resolve(dbusErrorIsRemoteError, "g_dbus_error_is_remote_error");
    resolve(dbusErrorGetRemoteError, "g_dbus_error_get_remote_error");
    return complete;
}

const LibsecretLibrary *LibsecretLibrary::get() {
    // The static is initialised once, and a failed load is remembered as nullptr and not tried
    // again.
    static const LibsecretLibrary *const library = [] {
        static LibsecretLibrary loaded;
        return loaded.load() ? &loaded : nullptr;
    }();
    return library;
}

} // namespace quilltide

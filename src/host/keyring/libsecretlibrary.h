#pragma once

// GLib names struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace quilltide {

// libsecret, and the GLib calls its errors need, loaded on first use: most runs of the command
// line never touch the keyring, and loading libsecret with GIO and all they pull in took a
// noticeable part of a short command's time.
class LibsecretLibrary final {
public:
    // nullptr when libsecret-1 cannot be loaded; loads it once, from any thread.
    static const LibsecretLibrary *get();

    decltype(&secret_password_lookup_sync) passwordLookupSync = nullptr;
    decltype(&secret_password_store_sync) passwordStoreSync = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_dbus_error_quark) dbusErrorQuark = nullptr;
    decltype(&g_dbus_error_is_remote_error) dbusErrorIsRemoteError = nullptr;
    decltype(&g_dbus_error_get_remote_error) dbusErrorGetRemoteError = nullptr;

private:
    LibsecretLibrary() = default;
    bool load();
};

} // namespace quilltide

#pragma once

namespace quilltide {

// The one place that starts libsodium; every user of its functions calls this first.
class SodiumLibrary final {
public:
    // Initialises libsodium once per process (thread-safe). Throws Error when it cannot.
    static void ensureInitialized();
};

} // namespace quilltide

#include "host/vault/sodiumlibrary.h"

#include "host/error.h"

#include <sodium.h>

namespace quilltide {

void SodiumLibrary::ensureInitialized() {
    // sodium_init is itself safe to call repeatedly; the static keeps the check to one call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(QStringLiteral("The cryptography library could not be initialised"));
}

} // namespace quilltide

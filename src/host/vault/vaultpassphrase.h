#pragma once

#include <QByteArray>

namespace quilltide {

// The pass phrase that opens the key vault: a build setting the environment can override.
// It is handed only to the vault service; never log or show it.
class VaultPassPhrase final {
public:
    // $QUILLTIDE_VAULT_PASSPHRASE when set and not empty, otherwise the build's value.
    static QByteArray configured();
};

} // namespace quilltide

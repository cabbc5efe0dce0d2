#pragma once

#include <QByteArray>

#include <optional>

namespace quilltide {

// The pass phrase that opens the key vault: a build setting the environment can override.
// It is handed only to the vault service; never log or show it.
class VaultPassPhrase final {
public:
    // $QUILLTIDE_VAULT_PASSPHRASE when set and not empty, otherwise the build's value.
    static QByteArray configured();
    // $QUILLTIDE_VAULT_PASSPHRASE when set and not empty: it wins over the desktop keyring.
    static std::optional<QByteArray> fromEnvironment();
    // The build's value: the fallback where the session has no keyring.
    static QByteArray builtIn();
};

} // namespace quilltide

/*
 * Chooses the vault's pass phrase: a non-empty environment variable wins, and an empty one counts
 * as unset, which leaves the value compiled into the build.
 */
#include "host/vault/vaultpassphrase.h"

#include "buildconfig.h"

#include <QtGlobal>

namespace quilltide {

QByteArray VaultPassPhrase::configured() {
    return fromEnvironment().value_or(builtIn());
}

std::optional<QByteArray> VaultPassPhrase::fromEnvironment() {
    QByteArray value = qgetenv("QUILLTIDE_VAULT_PASSPHRASE");
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QByteArray VaultPassPhrase::builtIn() {
    return QByteArrayLiteral(QUILLTIDE_VAULT_PASSPHRASE);
}

} // namespace quilltide

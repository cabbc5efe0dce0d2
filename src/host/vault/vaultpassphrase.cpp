#include "host/vault/vaultpassphrase.h"

#include "buildconfig.h"

#include <QtGlobal>

namespace quilltide {

QByteArray VaultPassPhrase::configured() {
    QByteArray fromEnvironment = qgetenv("QUILLTIDE_VAULT_PASSPHRASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QByteArrayLiteral(QUILLTIDE_VAULT_PASSPHRASE);
}

} // namespace quilltide

#include "storage/keyvaultinitialization.h"

#include "host/error.h"
#include "host/nextsignal.h"

namespace quilltide {

void KeyVaultInitialization::succeed(const OpenedVault &vault) {
    m_vault = vault;
    m_finished = true;
    emit finished();
}

void KeyVaultInitialization::fail(const QString &message) {
    m_failure = message;
    m_finished = true;
    emit finished();
}

QCoro::Task<OpenedVault>
KeyVaultInitialization::wait(std::shared_ptr<KeyVaultInitialization> attempt) {
    // The shared pointer keeps the attempt alive even when its owner forgets it meanwhile.
    if (!attempt->m_finished)
        co_await nextSignal(attempt.get(), &KeyVaultInitialization::finished);
    if (!attempt->m_vault)
        throw Error(attempt->m_failure);
    // Through a const reference: QCoro's co_return moves from a non-const lvalue, and every
    // waiter needs the same value.
    const OpenedVault &vault = *attempt->m_vault;
    co_return vault;
}

} // namespace quilltide

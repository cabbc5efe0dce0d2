#include "host/vault/vaultkeyderivation.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"

#include <sodium.h>

namespace quilltide {

static_assert(VaultKeyDerivation::kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

namespace {

constexpr quint32 kMaxOpsLimit = 16;
constexpr quint32 kMaxMemLimitKiB = 1024 * 1024; // 1 GiB

} // namespace

VaultKeyDerivation::Limits VaultKeyDerivation::standard() {
    // Interactive is 2 passes over 64 MiB. A third pass costs an attacker half as much again
    // and keeps a cold open near 0.1 s alone and under 0.3 s on a busy two-core machine;
    // 128 MiB went past 0.4 s there.
    static_assert(3 >= crypto_pwhash_OPSLIMIT_INTERACTIVE);
    static_assert(64ull * 1024 * 1024 >= crypto_pwhash_MEMLIMIT_INTERACTIVE);
    return {3, 64 * 1024};
}

bool VaultKeyDerivation::isAcceptable(const Limits &limits) {
    return limits.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && limits.opsLimit <= kMaxOpsLimit &&
           quint64(limits.memLimitKiB) * 1024 >= crypto_pwhash_MEMLIMIT_MIN &&
           limits.memLimitKiB <= kMaxMemLimitKiB;
}

SodiumSecret VaultKeyDerivation::derive(const QByteArray &passPhrase, const QByteArray &salt,
                                        const Limits &limits) {
    SodiumLibrary::ensureInitialized();
    if (salt.size() != crypto_pwhash_SALTBYTES || !isAcceptable(limits))
        throw Error(QStringLiteral("Invalid vault key derivation settings"));
    SodiumSecret key(kKeyBytes);
    int result = -1;
    {
        SodiumSecret::WriteAccess access(key);
        result = crypto_pwhash(access.data(), access.size(), passPhrase.constData(),
                               static_cast<unsigned long long>(passPhrase.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()),
                               limits.opsLimit, static_cast<size_t>(limits.memLimitKiB) * 1024,
                               crypto_pwhash_ALG_ARGON2ID13);
    }
    if (result != 0)
        throw Error(QStringLiteral("Failed to derive the vault key: not enough memory"));
    return key;
}

} // namespace quilltide

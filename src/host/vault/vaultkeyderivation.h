#pragma once

#include "host/vault/sodiumsecret.h"

#include <QByteArray>
#include <QtGlobal>

namespace quilltide {

// Turns the pass phrase and the salt into the vault key with Argon2id.
class VaultKeyDerivation final {
public:
    static constexpr int kKeyBytes = 32;

    // Argon2id cost. Each vault file records the limits its key was made with, so the
    // defaults can change without locking older vaults out.
    struct Limits {
        quint32 opsLimit = 0;
        quint32 memLimitKiB = 0;

        bool operator==(const Limits &) const = default;
    };

    // What new vaults use: above libsodium's interactive limits, still quick to open.
    static Limits standard();
    // Limits a vault file may name: from libsodium's minimum up to a bound that keeps a forged
    // header from asking for gigabytes or minutes.
    static bool isAcceptable(const Limits &limits);

    // Blocking (tens to hundreds of milliseconds): call it on a worker thread. Throws Error
    // when the memory Argon2 needs cannot be had.
    static SodiumSecret derive(const QByteArray &passPhrase, const QByteArray &salt,
                               const Limits &limits);
};

} // namespace quilltide

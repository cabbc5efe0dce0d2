#pragma once

#include "host/error.h"
#include "host/vault/sodiumsecret.h"
#include "host/vault/vaultkeyderivation.h"

#include <QByteArray>

namespace quilltide {

// The vault file's format. A header, authenticated as associated data, then the contents
// sealed with XChaCha20-Poly1305. Version 1 (42-byte header):
//   0  "QLTVAULT"   magic
//   8  u8           format version (1)
//   9  u8           key derivation (2: Argon2id 1.3)
//   10 u32 LE       Argon2 ops limit
//   14 u32 LE       Argon2 memory limit in KiB
//   18 24 bytes     nonce, fresh on every save
//   42 ...          ciphertext and 16-byte tag
// Version 2 (43-byte header) adds one byte of flags after the limits, the nonce following it:
//   18 u8           flags; bit 0: the pass phrase is a secret kept by the desktop keyring
//   19 24 bytes     nonce
//   43 ...          ciphertext and tag
// A vault without flags is written as version 1, so that earlier releases still read it; one
// sealed by the keyring is version 2, which they leave alone as a newer vault.
class VaultFile final {
public:
    static constexpr int kHeaderBytes = 42; // of version 1; version 2 has one more
    static constexpr int kTagBytes = 16;
    // Ours stay far below; anything larger is not a vault this build wrote.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    struct Header {
        int version = 0;
        VaultKeyDerivation::Limits limits;
        bool sealedByKeyring = false;
    };

    // Checks size, magic, version and the key derivation settings. Throws decodeError(), or
    // newerVersionError() for a format this build does not know yet.
    static Header readHeader(const QByteArray &file);
    // True when the file is a vault of a later format version than this build writes.
    static bool isNewerVersion(const QByteArray &file);
    // Authenticates and decrypts; a key that does not fit, or any altered byte, throws an
    // Error containing "BadFileKey". Checks the header first, as readHeader() does.
    static SodiumSecret decrypt(const QByteArray &file, const SodiumSecret &key);
    // A complete file for `plaintext` under `key`, made with `limits`, with a fresh nonce;
    // version 2 with its flag when `sealedByKeyring`, else version 1.
    static QByteArray encrypt(const SodiumSecret &plaintext, const SodiumSecret &key,
                              const VaultKeyDerivation::Limits &limits,
                              bool sealedByKeyring = false);
    // Whether the file's header says a keyring secret seals it; false for anything that is
    // not a readable vault header. Needs no key.
    static bool isSealedByKeyring(const QByteArray &file);

    // The failures the vault's recovery recognises.
    static Error decodeError(const QString &reason);
    static Error badKeyError();
    // Neither text of the two above: such a vault must never be replaced.
    static Error newerVersionError();
};

} // namespace quilltide

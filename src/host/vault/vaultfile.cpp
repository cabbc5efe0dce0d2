/*
 * Reads and writes the vault file: a clear header, then the contents encrypted with
 * XChaCha20-Poly1305 and its tag. encrypt() builds the header and passes it along as additional
 * data; decrypt() has readHeader() check it first, then opens the rest with the same header bytes,
 * so a changed header fails like changed contents. The key derivation limits sit in the header
 * because they are needed before there is a key. The version decides whether a flags byte precedes
 * the nonce, which shifts everything after it.
 */
#include "host/vault/vaultfile.h"

#include "host/vault/sodiumlibrary.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>
#include <optional>

namespace quilltide {

namespace {

// The array also holds a terminating zero; kMagicBytes leaves it out of the file and of
// comparisons.
constexpr char kMagic[] = "QLTVAULT";
constexpr int kMagicBytes = 8;
constexpr int kPlainVersion = 1;
constexpr int kFlagsVersion = 2;
constexpr int kArgon2id13 = 2;
// Offsets: magic 0 to 7, version 8, algorithm 9, operations limit 10 to 13, memory limit 14 to 17.
// Version 1 has its nonce at 18 and the sealed bytes at 42; version 2 has flags at 18, the nonce
// at 19 and the sealed bytes at 43.
constexpr int kFlagsOffset = 18;
constexpr int kNonceBytes = 24;
constexpr unsigned char kKeyringFlag = 0x01;

int headerBytes(int version) {
    return version == kFlagsVersion ? VaultFile::kHeaderBytes + 1 : VaultFile::kHeaderBytes;
}

int nonceOffset(int version) {
    return version == kFlagsVersion ? kFlagsOffset + 1 : kFlagsOffset;
}

// These tie the file format to libsodium's sizes and algorithm number, so a mismatch stops the
// build instead of producing unreadable vaults.
static_assert(kFlagsOffset + kNonceBytes == VaultFile::kHeaderBytes);
static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(VaultFile::kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kArgon2id13 == crypto_pwhash_ALG_ARGON2ID13);

const unsigned char *bytesOf(const QByteArray &array) {
    return reinterpret_cast<const unsigned char *>(array.constData());
}

} // namespace

VaultFile::Header VaultFile::readHeader(const QByteArray &file) {
    // Not a corruption: the vault is fine, only this build is too old to read it. Checked
    // before the size, since a newer format need not share this one's header length.
    if (isNewerVersion(file))
        throw newerVersionError();
    // Covers the shorter header, which makes the fixed offsets read below valid.
    if (file.size() < kHeaderBytes + kTagBytes)
        throw decodeError(QStringLiteral("the file is too short"));
    if (QByteArrayView(file).first(kMagicBytes) != QByteArrayView(kMagic, kMagicBytes))
        throw decodeError(QStringLiteral("the file is not a vault"));
    const int version = static_cast<unsigned char>(file.at(kMagicBytes));
    if (version != kPlainVersion && version != kFlagsVersion)
        throw decodeError(QStringLiteral("format version %1 is not supported").arg(version));
    // Version 2 needs one byte more, 59 instead of 58, which can only be checked once the version
    // is known.
    if (file.size() < headerBytes(version) + kTagBytes)
        throw decodeError(QStringLiteral("the file is too short"));
    Header header;
    header.version = version;
    if (version == kFlagsVersion) {
        const auto flags = static_cast<unsigned char>(file.at(kFlagsOffset));
        // Flags this build does not know come from a later release: such a vault is left
        // alone, as one of a newer version is.
        if ((flags & ~kKeyringFlag) != 0)
            throw newerVersionError();
        header.sealedByKeyring = (flags & kKeyringFlag) != 0;
    }
    const int algorithm = static_cast<unsigned char>(file.at(kMagicBytes + 1));
    header.limits.opsLimit = qFromLittleEndian<quint32>(bytesOf(file) + 10);
    header.limits.memLimitKiB = qFromLittleEndian<quint32>(bytesOf(file) + 14);
    // The limits come from the file and set the cost of deriving the key, so they are checked
    // before a caller gets them.
    if (algorithm != kArgon2id13 || !VaultKeyDerivation::isAcceptable(header.limits))
        throw decodeError(QStringLiteral("its key derivation settings are not supported"));
    return header;
}

SodiumSecret VaultFile::decrypt(const QByteArray &file, const SodiumSecret &key) {
    SodiumLibrary::ensureInitialized();
    const int version = readHeader(file).version;
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
        throw badKeyError();
    const int headerSize = headerBytes(version);
    const unsigned char *header = bytesOf(file);
    const unsigned char *sealed = header + headerSize;
    const auto sealedSize = static_cast<unsigned long long>(file.size() - headerSize);
    // Cannot go below zero, since readHeader() made sure that header and tag fit.
    SodiumSecret plaintext(static_cast<std::size_t>(sealedSize) - kTagBytes);
    // Declared outside the block so that access to key and plaintext has ended before the result
    // is judged.
    int result = -1;
    {
        SodiumSecret::ReadAccess keyAccess(key);
        // Zero-length output has no buffer of its own; any writable byte will do.
        unsigned char none = 0;
        std::optional<SodiumSecret::WriteAccess> out;
        unsigned char *target = &none;
        if (!plaintext.isEmpty()) {
            out.emplace(plaintext);
            target = out->data();
        }
        result = crypto_aead_xchacha20poly1305_ietf_decrypt(
            target, nullptr, nullptr, sealed, sealedSize, header,
            static_cast<unsigned long long>(headerSize), header + nonceOffset(version),
            keyAccess.data());
    }
    // A failed tag check cannot tell a wrong key from altered bytes, so both give the same error.
    if (result != 0)
        throw badKeyError();
    return plaintext;
}

// The limits are only recorded here; the key must already have been derived with them, or the next
// opening derives a different one.
QByteArray VaultFile::encrypt(const SodiumSecret &plaintext, const SodiumSecret &key,
                              const VaultKeyDerivation::Limits &limits, bool sealedByKeyring) {
    SodiumLibrary::ensureInitialized();
    // Version 2 is written only when the flag is needed, so other vaults stay readable to builds
    // that know version 1 alone.
    const int version = sealedByKeyring ? kFlagsVersion : kPlainVersion;
    const int headerSize = headerBytes(version);
    QByteArray file(headerSize + static_cast<qsizetype>(plaintext.size()) + kTagBytes,
                    Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(file.data());
    std::memcpy(out, kMagic, kMagicBytes);
    out[kMagicBytes] = static_cast<unsigned char>(version);
    out[kMagicBytes + 1] = kArgon2id13;
    qToLittleEndian(limits.opsLimit, out + 10);
    qToLittleEndian(limits.memLimitKiB, out + 14);
    if (version == kFlagsVersion)
        out[kFlagsOffset] = kKeyringFlag;
    unsigned char *nonce = out + nonceOffset(version);
    // Each call draws a new nonce, because one must not repeat under the same key; 24 random bytes
    // make a repeat negligible.
    randombytes_buf(nonce, kNonceBytes);

    Q_ASSERT(key.size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    SodiumSecret::ReadAccess keyAccess(key);
    static const unsigned char none = 0;
    std::optional<SodiumSecret::ReadAccess> in;
    const unsigned char *source = &none;
    if (!plaintext.isEmpty()) {
        in.emplace(plaintext);
        source = in->data();
    }
    unsigned long long sealedSize = 0;
    // The header is the additional data, nonce included, so all its fields must be filled in
    // before this call.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + headerSize, &sealedSize, source, plaintext.size(), out,
        static_cast<unsigned long long>(headerSize), nullptr, nonce, keyAccess.data());
    Q_ASSERT(sealedSize == plaintext.size() + kTagBytes);
    return file;
}

Error VaultFile::decodeError(const QString &reason) {
    return Error(QStringLiteral("failed to decode/decrypt the vault file: %1").arg(reason));
}

Error VaultFile::newerVersionError() {
    return Error(QStringLiteral("the key vault was written by a newer version of Quilltide"));
}

// The size test comes first, since both first() and at() need the bytes to exist. A file that is
// too short or has another magic is not newer; version 3 and up is.
bool VaultFile::isNewerVersion(const QByteArray &file) {
    return file.size() > kMagicBytes &&
           QByteArrayView(file).first(kMagicBytes) == QByteArrayView(kMagic, kMagicBytes) &&
           static_cast<unsigned char>(file.at(kMagicBytes)) > kFlagsVersion;
}

// Needs no key. A file whose header is refused, even one of a newer version, counts as not sealed
// by the keyring.
bool VaultFile::isSealedByKeyring(const QByteArray &file) {
    try {
        return readHeader(file).sealedByKeyring;
    } catch (const Error &) {
        return false;
    }
}

Error VaultFile::badKeyError() {
    return Error(QStringLiteral("BadFileKey: the vault file could not be decrypted; it was "
                                "made with another pass phrase or salt, or it was altered"));
}

} // namespace quilltide

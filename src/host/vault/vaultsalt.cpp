/*
 * Loads the vault's salt from its text file, or makes one on first use. An existing file goes
 * straight through parse(); otherwise random bytes are written as format() lays them out. When the
 * exclusive creation does not succeed, the file is read again and parsed, so openers racing on the
 * same path end up with the same salt.
 */
#include "host/vault/vaultsalt.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"
#include "host/vault/vaultdiskio.h"

#include <sodium.h>

namespace quilltide {

static_assert(VaultSalt::kBytes == crypto_pwhash_SALTBYTES);

namespace {

// A salt file is one line; anything much longer is not ours.
constexpr qint64 kMaxFileBytes = 1024;

} // namespace

QByteArray VaultSalt::readOrCreate(const QString &path) {
    SodiumLibrary::ensureInitialized();
    if (const auto text = VaultDiskIo::readIfExists(path, kMaxFileBytes))
        return parse(*text, path);

    QByteArray salt(kBytes, Qt::Uninitialized);
    randombytes_buf(salt.data(), static_cast<size_t>(salt.size()));
    if (VaultDiskIo::createExclusively(path, format(salt)))
        return salt;
    // Another opener created it first; its salt is the one to keep.
    const auto text = VaultDiskIo::readIfExists(path, kMaxFileBytes);
    if (!text)
        throw Error(
            QStringLiteral("The vault salt file %1 disappeared while it was created").arg(path));
    return parse(*text, path);
}

QByteArray VaultSalt::format(const QByteArray &salt) {
    // The 16 bytes become 32 hexadecimal digits and a newline, which parse() trims off again.
    return salt.toHex() + '\n';
}

QByteArray VaultSalt::parse(const QByteArray &text, const QString &path) {
    const QByteArray hex = text.trimmed();
    QByteArray salt(kBytes, Qt::Uninitialized);
    size_t decoded = 0;
    const char *end = nullptr;
    // The length is checked first, so the decoder sees exactly 32 characters. Given `end`,
    // sodium_hex2bin() can return 0 although it stopped early: a 'g' at index 10 leaves `decoded`
    // at 5 and `end` at hex + 10, which the last two tests reject.
    const bool wellFormed =
        hex.size() == 2 * kBytes &&
        sodium_hex2bin(reinterpret_cast<unsigned char *>(salt.data()),
                       static_cast<size_t>(salt.size()), hex.constData(),
                       static_cast<size_t>(hex.size()), nullptr, &decoded, &end) == 0 &&
        decoded == static_cast<size_t>(kBytes) && end == hex.constData() + hex.size();
    if (!wellFormed)
        throw Error(QStringLiteral("The vault salt file %1 is malformed: expected %2 "
                                   "hexadecimal digits. Restore it from a backup; replacing it "
                                   "makes the existing vault unreadable.")
                        .arg(path)
                        .arg(2 * kBytes));
    return salt;
}

} // namespace quilltide

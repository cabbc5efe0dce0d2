/*
 * Checks data or a file against a parsed minisign signature with libsodium and throws Error at the
 * first check that fails. Both entry points go the same way: the key id, then the signature of the
 * data or of its hash, then the global signature over the trusted comment. A caller may rely on
 * the trusted comment only after this returns. A prehashed file is hashed in pieces to keep memory
 * use small, while a legacy one is handed whole to the in-memory path.
 */
#include "host/update/minisignverifier.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"

#include <QFile>

#include <sodium.h>

namespace quilltide {

namespace {

constexpr qsizetype kHashSize = crypto_generichash_BYTES_MAX; // 64: BLAKE2b-512
constexpr qint64 kReadSize = 1 << 20;

[[noreturn]] void mismatch() {
    throw Error(QStringLiteral("The update signature does not match"));
}

// libsodium takes no length for the signature or the key, so they must be 64 and 32 bytes; the two
// parsers ensure that.
bool verified(const QByteArray &signature, const QByteArray &message, const QByteArray &key) {
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

// The id proves nothing by itself; it gives a clearer message than a failed signature would.
void checkKeyId(const MinisignSignature &signature, const MinisignPublicKey &key) {
    if (signature.keyId() != key.keyId())
        throw Error(QStringLiteral("The update was signed with a different key"));
}

// The trusted comment is signed together with the data's signature.
void checkGlobal(const MinisignSignature &signature, const MinisignPublicKey &key) {
    // The signed message is the 64 signature bytes followed directly by the comment's bytes. This
    // ties the comment to this data, so it cannot be moved to another signature.
    if (!verified(signature.globalSignature(), signature.signature() + signature.trustedComment(),
                  key.key()))
        throw Error(QStringLiteral("The update signature's trusted comment does not match"));
}

} // namespace

void MinisignVerifier::verifyData(const QByteArray &data, const MinisignSignature &signature,
                                  const MinisignPublicKey &key) {
    SodiumLibrary::ensureInitialized();
    checkKeyId(signature, key);
    QByteArray message = data;
    if (signature.algorithm() == MinisignSignature::Algorithm::Prehashed) {
        message = QByteArray(kHashSize, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), kHashSize,
                           reinterpret_cast<const unsigned char *>(data.constData()),
                           static_cast<unsigned long long>(data.size()), nullptr, 0);
    }
    if (!verified(signature.signature(), message, key.key()))
        mismatch();
    checkGlobal(signature, key);
}

void MinisignVerifier::verifyFile(const QString &path, const MinisignSignature &signature,
                                  const MinisignPublicKey &key) {
    SodiumLibrary::ensureInitialized();
    checkKeyId(signature, key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot read the downloaded update: %1").arg(file.errorString()));
    if (signature.algorithm() == MinisignSignature::Algorithm::Legacy) {
        verifyData(file.readAll(), signature, key);
        return;
    }
    crypto_generichash_state state;
    // No key and a 64-byte result, as in verifyData: other parameters would give a different hash,
    // and the signature would not match.
    crypto_generichash_init(&state, nullptr, 0, kHashSize);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kReadSize);
        // An empty piece alone is not a failure, so the file's error state decides.
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            throw Error(
                QStringLiteral("Cannot read the downloaded update: %1").arg(file.errorString()));
        crypto_generichash_update(&state,
                                  reinterpret_cast<const unsigned char *>(piece.constData()),
                                  static_cast<unsigned long long>(piece.size()));
    }
    QByteArray hash(kHashSize, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(hash.data()), kHashSize);
    if (!verified(signature.signature(), hash, key.key()))
        mismatch();
    checkGlobal(signature, key);
}

} // namespace quilltide

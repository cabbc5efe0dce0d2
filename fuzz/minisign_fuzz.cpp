// Feeds arbitrary bytes to the minisign signature and key readers, both in the Base64 form a
// manifest and the build carry and as file text; a parsed signature is then checked against a
// fixed key, which must refuse it with Error (it cannot be genuine).
#include "host/error.h"
#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"
#include "host/update/minisignverifier.h"

#include <cstdint>
#include <cstdlib>

using namespace quilltide;

namespace {

const MinisignPublicKey &fixedKey() {
    static const MinisignPublicKey key = MinisignPublicKey::fromKeyFileText(
        "untrusted comment: minisign public key C4FB7E95149BCAB3\n"
        "RWSzypsUlX77xFhBDg0mDGQv2D7VutCo0GcVahQNuZD8DAp7eotX6foQ\n");
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const bool base64 : {false, true}) {
        try {
            const MinisignSignature signature =
                base64 ? MinisignSignature::fromBase64(bytes) : MinisignSignature::fromText(bytes);
            if (signature.keyId().size() != 8 || signature.signature().size() != 64 ||
                signature.globalSignature().size() != 64)
                std::abort();
            try {
                MinisignVerifier::verifyData(QByteArrayLiteral("data"), signature, fixedKey());
                std::abort();
            } catch (const Error &) {
            }
        } catch (const Error &) {
        }
        try {
            const MinisignPublicKey key = base64 ? MinisignPublicKey::fromBase64KeyFile(bytes)
                                                 : MinisignPublicKey::fromKeyFileText(bytes);
            if (key.keyId().size() != 8 || key.key().size() != 32)
                std::abort();
        } catch (const Error &) {
        }
    }
    return 0;
}

// Feeds arbitrary bytes to the vault file reader. The first byte picks the layer:
// even: the bytes are a vault file, read with a fixed key (header checks, authenticated
//       decryption, contents parser); every refusal must be one the vault's recovery
//       recognises, since anything else would leave a damaged vault in place for good; a
//       newer format is the one refusal that deliberately leaves the file alone, and must be
//       named as such;
// odd:  the bytes are decrypted contents; whatever the parser accepts must come back
//       unchanged through serialising, sealing and opening again.
#include "host/error.h"
#include "host/vault/sodiumsecret.h"
#include "host/vault/vaultcontents.h"
#include "host/vault/vaultfile.h"

#include <cstdint>
#include <cstdlib>

using namespace quilltide;

namespace {

const SodiumSecret &fixedKey() {
    static const SodiumSecret key = SodiumSecret::copyOf(QByteArray(32, '\x5a'));
    return key;
}

bool isRecognised(const Error &error) {
    return error.message().contains(QLatin1StringView("BadFileKey")) ||
           error.message().contains(QLatin1StringView("failed to decode/decrypt"));
}

void readFile(const QByteArray &file) {
    const bool newer = VaultFile::isNewerVersion(file);
    try {
        VaultFile::readHeader(file);
        const SodiumSecret plaintext = VaultFile::decrypt(file, fixedKey());
        const SodiumSecret::ReadAccess access(plaintext);
        VaultContents::parse(access.data(), access.size());
    } catch (const Error &error) {
        if (newer ? error.message() != VaultFile::newerVersionError().message()
                  : !isRecognised(error))
            std::abort();
        return;
    }
    if (newer)
        std::abort();
}

void roundTripContents(const std::uint8_t *data, std::size_t size) {
    VaultContents contents;
    try {
        contents = VaultContents::parse(data, size);
    } catch (const Error &error) {
        if (!isRecognised(error))
            std::abort();
        return;
    }
    const QByteArray canonical = contents.serialize().toByteArray();
    const QByteArray file = VaultFile::encrypt(contents.serialize(), fixedKey(), {1, 8});
    const SodiumSecret opened = VaultFile::decrypt(file, fixedKey());
    if (opened.toByteArray() != canonical)
        std::abort();
    const SodiumSecret::ReadAccess access(opened);
    const VaultContents again = VaultContents::parse(access.data(), access.size());
    if (again.serialize().toByteArray() != canonical ||
        again.recordCount() != contents.recordCount())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool contentsOnly = (data[0] & 1) != 0;
    ++data;
    --size;
    if (contentsOnly)
        roundTripContents(data, size);
    else
        readFile(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}

#pragma once

#include "host/update/minisignpublickey.h"
#include "host/update/minisignsignature.h"

#include <QString>

namespace quilltide {

// Checks a file against a minisign signature with libsodium: the key id, the signature of the
// data (prehashed or legacy) and the signature over the trusted comment.
class MinisignVerifier final {
public:
    // Throws Error unless every check passes. Reads the file in pieces for the prehashed
    // algorithm; the legacy one signs the whole file, so it is read at once.
    static void verifyFile(const QString &path, const MinisignSignature &signature,
                           const MinisignPublicKey &key);
    static void verifyData(const QByteArray &data, const MinisignSignature &signature,
                           const MinisignPublicKey &key);
};

} // namespace quilltide

#pragma once

#include <QByteArray>

namespace quilltide {

// A minisign public key: the Ed25519 key and the 8-byte id that signatures name.
class MinisignPublicKey final {
public:
    // From the text of a key file ("untrusted comment: ..." and the Base64 key line), or from
    // the Base64 encoding of that text as the build configuration holds it. Throws Error.
    static MinisignPublicKey fromKeyFileText(const QByteArray &text);
    static MinisignPublicKey fromBase64KeyFile(const QByteArray &base64);

    const QByteArray &keyId() const { return m_keyId; }
    const QByteArray &key() const { return m_key; }

private:
    QByteArray m_keyId;
    QByteArray m_key;
};

} // namespace quilltide

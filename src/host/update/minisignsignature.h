#pragma once

#include <QByteArray>

namespace quilltide {

// A parsed minisign signature file: the signature of the data, the signing key's id, and the
// trusted comment with its own (global) signature.
class MinisignSignature final {
public:
    enum class Algorithm {
        Legacy,    // "Ed": the data itself is signed
        Prehashed, // "ED": the BLAKE2b-512 hash of the data is signed
    };

    // From the text of a .minisig file, or from its Base64 encoding as a manifest carries it.
    // Throws Error when the text is not a well-formed signature.
    static MinisignSignature fromText(const QByteArray &text);
    static MinisignSignature fromBase64(const QByteArray &base64);

    Algorithm algorithm() const { return m_algorithm; }
    const QByteArray &keyId() const { return m_keyId; }
    const QByteArray &signature() const { return m_signature; }
    const QByteArray &trustedComment() const { return m_trustedComment; }
    const QByteArray &globalSignature() const { return m_globalSignature; }

private:
    Algorithm m_algorithm = Algorithm::Prehashed;
    QByteArray m_keyId;
    QByteArray m_signature;
    QByteArray m_trustedComment;
    QByteArray m_globalSignature;
};

} // namespace quilltide

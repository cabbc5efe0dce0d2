/*
 * Parses a minisign signature and refuses a wrong shape with an Error, before cryptography is
 * involved. The Base64 form is unwrapped and handed to the text parser, which expects four lines:
 * untrusted comment, signature block, trusted comment, global signature. Nothing is verified here,
 * so the fields are only claims until a verifier checks them against a key.
 */
#include "host/update/minisignsignature.h"

#include "host/error.h"

#include <QList>

namespace quilltide {

namespace {

constexpr qsizetype kKeyIdSize = 8;
constexpr qsizetype kSignatureSize = 64;

[[noreturn]] void malformed() {
    throw Error(QStringLiteral("The update signature is malformed"));
}

// The exact size matters because the verifier passes libsodium bare pointers without lengths.
QByteArray strictBase64(const QByteArray &text, qsizetype expectedSize) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty() || !decoded || (*decoded).size() != expectedSize)
        malformed();
    return *decoded;
}

} // namespace

MinisignSignature MinisignSignature::fromText(const QByteArray &text) {
    QList<QByteArray> lines = text.split('\n');
    // Carriage returns go first: one left on the trusted comment would join the text the global
    // signature is checked over, and one on a last blank line would keep it from counting as
    // empty.
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static const QByteArray kUntrusted = "untrusted comment:";
    static const QByteArray kTrusted = "trusted comment: ";
    if (lines.size() != 4 || !lines.at(0).startsWith(kUntrusted) ||
        !lines.at(2).startsWith(kTrusted))
        malformed();

    // The block is 74 bytes: 2 for the algorithm, 8 for the id, 64 for the signature.
    const QByteArray signatureBlock = strictBase64(lines.at(1), 2 + kKeyIdSize + kSignatureSize);
    MinisignSignature signature;
    if (signatureBlock.startsWith("ED"))
        signature.m_algorithm = Algorithm::Prehashed;
    else if (signatureBlock.startsWith("Ed"))
        signature.m_algorithm = Algorithm::Legacy;
    else
        throw Error(QStringLiteral("The update signature uses an unknown algorithm"));
    signature.m_keyId = signatureBlock.mid(2, kKeyIdSize);
    signature.m_signature = signatureBlock.mid(2 + kKeyIdSize);
    signature.m_trustedComment = lines.at(2).mid(kTrusted.size());
    signature.m_globalSignature = strictBase64(lines.at(3), kSignatureSize);
    return signature;
}

MinisignSignature MinisignSignature::fromBase64(const QByteArray &base64) {
    const auto text =
        QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (base64.trimmed().isEmpty())
        throw Error(QStringLiteral("The update has no signature"));
    if (!text)
        throw Error(QStringLiteral("The update signature is not Base64"));
    return fromText(*text);
}

} // namespace quilltide

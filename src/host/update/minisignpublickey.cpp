/*
 * Decodes a minisign key file into the signing key's id and the Ed25519 key, with the Base64 form
 * unwrapped first and then handed to the same text parser, and throws Error unless both fields
 * have their exact sizes.
 */
#include "host/update/minisignpublickey.h"

#include "host/error.h"

#include <QList>

namespace quilltide {

namespace {

constexpr qsizetype kKeyIdSize = 8;
constexpr qsizetype kKeySize = 32;

} // namespace

MinisignPublicKey MinisignPublicKey::fromKeyFileText(const QByteArray &text) {
    // The key line is the first one that is not a comment; a bare key line is accepted too.
    QByteArray keyLine;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("untrusted comment:"))
            continue;
        keyLine = trimmed;
        break;
    }
    // Strict decoding refuses a stray character that the lenient form would skip.
    const auto decoded =
        QByteArray::fromBase64Encoding(keyLine, QByteArray::AbortOnBase64DecodingErrors);
    // The decoded line is 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key. The
    // mid() calls below rely on this check.
    if (keyLine.isEmpty() || !decoded || (*decoded).size() != 2 + kKeyIdSize + kKeySize)
        throw Error(QStringLiteral("The update public key is malformed"));
    if (!(*decoded).startsWith("Ed"))
        throw Error(QStringLiteral("The update public key uses an unknown algorithm"));
    MinisignPublicKey key;
    key.m_keyId = (*decoded).mid(2, kKeyIdSize);
    key.m_key = (*decoded).mid(2 + kKeyIdSize, kKeySize);
    return key;
}

MinisignPublicKey MinisignPublicKey::fromBase64KeyFile(const QByteArray &base64) {
    const auto text =
        QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!text)
        throw Error(QStringLiteral("The update public key is not Base64"));
    return fromKeyFileText(*text);
}

} // namespace quilltide

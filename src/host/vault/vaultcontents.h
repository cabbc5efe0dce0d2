#pragma once

#include "host/vault/sodiumsecret.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <map>

namespace quilltide {

// What a vault holds once decrypted: clients by name, each a store of records by key. The
// values stay in guarded memory; names and keys are not secret.
class VaultContents final {
public:
    using Records = std::map<QByteArray, SodiumSecret>;

    // Every record takes a few pages of guarded memory, so a file may not ask for millions.
    static constexpr std::size_t kMaxRecords = 4096;

    std::size_t recordCount() const { return m_recordCount; }

    bool hasClient(const QByteArray &client) const;
    QList<QByteArray> clients() const;
    // Adds an empty client; returns false when it exists already.
    bool addClient(const QByteArray &client);
    // nullptr when the client or the record does not exist.
    const SodiumSecret *record(const QByteArray &client, const QByteArray &key) const;
    // Returns false when the client does not exist. Callers keep recordCount() within
    // kMaxRecords, or parse() refuses the saved result.
    bool setRecord(const QByteArray &client, const QByteArray &key, SodiumSecret value);

    // The plaintext that is encrypted into the vault file.
    SodiumSecret serialize() const;
    // Throws Error ("failed to decode/decrypt ...") when the bytes are not serialize()'s form.
    static VaultContents parse(const unsigned char *data, std::size_t size);

private:
    std::map<QByteArray, Records> m_clients;
    std::size_t m_recordCount = 0;
};

} // namespace quilltide

/*
 * Holds a vault's clients and records in memory and turns them into one plaintext buffer and back.
 * serialize() first measures the whole result, then fills a guarded buffer of that size through
 * Writer. parse() walks the same layout through Reader and rebuilds the maps with addClient() and
 * setRecord(), so the record count is kept the same way for loaded and for new records. Both
 * directions must change together, or saved vaults no longer parse.
 */
#include "host/vault/vaultcontents.h"

#include "host/vault/vaultfile.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace quilltide {

// The plaintext is a list of little-endian u32 lengths and counts followed by their bytes:
//   clientCount, { nameLength, name, recordCount, { keyLength, key, valueLength, value }... }...
// Names and keys are sorted and unique, so the same contents always give the same bytes.

namespace {

constexpr std::size_t kWordBytes = 4;

// Space a name or key takes with its length prefix: a 5-byte key counts as 9.
std::size_t sizeOf(const QByteArray &bytes) {
    return kWordBytes + static_cast<std::size_t>(bytes.size());
}

// Does no bounds checks: the buffer must have exactly the room that serialize() added up
// beforehand.
class Writer final {
public:
    explicit Writer(unsigned char *out)
        : m_out(out) {}

    void word(std::size_t value) {
        qToLittleEndian(static_cast<quint32>(value), m_out);
        m_out += kWordBytes;
    }
    void bytes(const void *data, std::size_t size) {
        word(size);
        // An empty run may come with a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (size > 0)
            std::memcpy(m_out, data, size);
        m_out += size;
    }

private:
    unsigned char *m_out;
};

// Works in place on the caller's buffer, which must outlive it and the pointers run() returns.
class Reader final {
public:
    Reader(const unsigned char *data, std::size_t size)
        : m_data(data)
        , m_left(size) {}

    std::size_t left() const { return m_left; }

    quint32 word() {
        need(kWordBytes);
        const quint32 value = qFromLittleEndian<quint32>(m_data);
        advance(kWordBytes);
        return value;
    }
    // The next length-prefixed run of bytes, in place.
    const unsigned char *run(std::size_t *size) {
        *size = word();
        need(*size);
        const unsigned char *start = m_data;
        advance(*size);
        return start;
    }

private:
    // Must come before each read and advance(): it keeps m_left from wrapping below zero when a
    // length claims more than is there.
    void need(std::size_t bytes) const {
        if (bytes > m_left)
            throw VaultFile::decodeError(QStringLiteral("its contents are malformed"));
    }
    void advance(std::size_t bytes) {
        m_data += bytes;
        m_left -= bytes;
    }

    const unsigned char *m_data;
    std::size_t m_left;
};

QByteArray name(const unsigned char *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace

bool VaultContents::hasClient(const QByteArray &client) const {
    return m_clients.find(client) != m_clients.end();
}

QList<QByteArray> VaultContents::clients() const {
    QList<QByteArray> names;
    for (const auto &entry : m_clients)
        names.append(entry.first);
    return names;
}

bool VaultContents::addClient(const QByteArray &client) {
    return m_clients.try_emplace(client).second;
}

// The pointer leads into the map, whose nodes stay put when others are added. A later setRecord()
// for the same key changes the value behind it.
const SodiumSecret *VaultContents::record(const QByteArray &client, const QByteArray &key) const {
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return nullptr;
    const auto value = found->second.find(key);
    return value == found->second.end() ? nullptr : &value->second;
}

bool VaultContents::setRecord(const QByteArray &client, const QByteArray &key, SodiumSecret value) {
    const auto found = m_clients.find(client);
    if (found == m_clients.end())
        return false;
    // insert_or_assign reports true only for a new key, so overwriting a value leaves the count
    // alone.
    if (found->second.insert_or_assign(key, std::move(value)).second)
        ++m_recordCount;
    return true;
}

// The sum must mirror the writes below term by term. One client "ab" with one record, key "k" and
// a 32-byte value, takes 4 + 6 + 4 + 5 + 4 + 32 = 55 bytes; an empty vault takes 4.
SodiumSecret VaultContents::serialize() const {
    std::size_t total = kWordBytes;
    for (const auto &[client, records] : m_clients) {
        total += sizeOf(client) + kWordBytes;
        for (const auto &[key, value] : records)
            total += sizeOf(key) + kWordBytes + value.size();
    }
    SodiumSecret plaintext(total);
    {
        SodiumSecret::WriteAccess out(plaintext);
        Writer writer(out.data());
        writer.word(m_clients.size());
        for (const auto &[client, records] : m_clients) {
            writer.bytes(client.constData(), static_cast<std::size_t>(client.size()));
            writer.word(records.size());
            for (const auto &[key, value] : records) {
                writer.bytes(key.constData(), static_cast<std::size_t>(key.size()));
                // An empty value is not opened for reading, but its zero length is still written,
                // since parse() expects one for each record.
                if (value.isEmpty()) {
                    writer.bytes(nullptr, 0);
                } else {
                    SodiumSecret::ReadAccess in(value);
                    writer.bytes(in.data(), in.size());
                }
            }
        }
    }
    return plaintext;
}

VaultContents VaultContents::parse(const unsigned char *data, std::size_t size) {
    const auto malformed = [] {
        return VaultFile::decodeError(QStringLiteral("its contents are malformed"));
    };
    VaultContents contents;
    Reader reader(data, size);
    const quint32 clientCount = reader.word();
    // The count comes from the file, so nothing is reserved for it: a count that is too large runs
    // out of bytes in Reader and throws.
    for (quint32 c = 0; c < clientCount; ++c) {
        std::size_t nameSize = 0;
        const unsigned char *nameData = reader.run(&nameSize);
        const QByteArray client = name(nameData, nameSize);
        if (!contents.addClient(client))
            throw malformed();
        const quint32 recordCount = reader.word();
        for (quint32 r = 0; r < recordCount; ++r) {
            std::size_t keySize = 0;
            const unsigned char *keyData = reader.run(&keySize);
            std::size_t valueSize = 0;
            const unsigned char *valueData = reader.run(&valueSize);
            const QByteArray key = name(keyData, keySize);
            // Refuses a repeated key and a record past the limit before guarded memory is taken
            // for its value.
            if (contents.record(client, key) != nullptr || contents.recordCount() >= kMaxRecords)
                throw malformed();
            contents.setRecord(client, key, SodiumSecret::copyOf(valueData, valueSize));
        }
    }
    // Leftover bytes mean the counts do not describe the whole buffer.
    if (reader.left() != 0)
        throw malformed();
    return contents;
}

} // namespace quilltide

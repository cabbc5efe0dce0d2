/*
 * Keeps secret bytes in a libsodium allocation whose page protection follows the access objects
 * alive on it. ReadAccess and WriteAccess call grant when made and revoke when destroyed; these
 * move two counters, from which applyProtection derives the page mode. Between accesses the pages
 * cannot even be read, so an access object must be alive whenever the bytes are touched. An empty
 * secret has no allocation: its counters still move, but there are no pages to protect.
 */
#include "host/vault/sodiumsecret.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace quilltide {

SodiumSecret::ReadAccess::ReadAccess(const SodiumSecret &secret)
    : m_secret(secret) {
    m_secret.grant(false);
}

SodiumSecret::ReadAccess::~ReadAccess() {
    m_secret.revoke(false);
}

SodiumSecret::WriteAccess::WriteAccess(SodiumSecret &secret)
    : m_secret(secret) {
    m_secret.grant(true);
}

SodiumSecret::WriteAccess::~WriteAccess() {
    m_secret.revoke(true);
}

SodiumSecret::SodiumSecret(std::size_t size) {
    if (size == 0)
        return;
    SodiumLibrary::ensureInitialized();
    // sodium_malloc also tries to mlock the pages; when the memory-lock limit is reached that
    // attempt fails quietly and the bytes stay usable, only no longer kept out of swap.
    m_data = static_cast<unsigned char *>(sodium_malloc(size));
    if (m_data == nullptr)
        throw Error(QStringLiteral("Out of protected memory for secret data"));
    m_size = size;
    // Closed from the start, to match both counters being 0; the first access object opens the
    // pages.
    sodium_mprotect_noaccess(m_data);
}

SodiumSecret SodiumSecret::copyOf(const void *bytes, std::size_t size) {
    SodiumSecret secret(size);
    // With size 0 there is no allocation to write to, and bytes is not looked at.
    if (size > 0) {
        // The inner scope ends the write access before the secret is returned, since moving it
        // requires that no access is alive.
        WriteAccess access(secret);
        std::memcpy(access.data(), bytes, size);
    }
    return secret;
}

SodiumSecret SodiumSecret::copyOf(const QByteArray &bytes) {
    return copyOf(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

SodiumSecret::~SodiumSecret() {
    release();
}

SodiumSecret::SodiumSecret(SodiumSecret &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_accesses(std::exchange(other.m_accesses, 0))
    , m_writers(std::exchange(other.m_writers, 0)) {
    // Moving bytes out from under a live access object would leave them unprotected.
    Q_ASSERT(m_accesses == 0);
}

SodiumSecret &SodiumSecret::operator=(SodiumSecret &&other) noexcept {
    Q_ASSERT(other.m_accesses == 0 && m_accesses == 0);
    // Without this check, self-assignment would free the very bytes it is about to take over.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_accesses = std::exchange(other.m_accesses, 0);
        m_writers = std::exchange(other.m_writers, 0);
    }
    return *this;
}

QByteArray SodiumSecret::toByteArray() const {
    if (m_size == 0)
        return {};
    ReadAccess access(*this);
    return QByteArray(reinterpret_cast<const char *>(access.data()),
                      static_cast<qsizetype>(access.size()));
}

// Const, with mutable counters, so that a ReadAccess can open a const secret.
void SodiumSecret::grant(bool writable) const {
    ++m_accesses;
    if (writable)
        ++m_writers;
    applyProtection();
}

void SodiumSecret::revoke(bool writable) const {
    --m_accesses;
    if (writable)
        --m_writers;
    applyProtection();
}

// One writer outweighs any readers. With a ReadAccess and a WriteAccess alive the counters are 2
// and 1, so the pages are read-write; once the writer ends they are 1 and 0, and the pages drop to
// read-only.
void SodiumSecret::applyProtection() const {
    if (m_data == nullptr)
        return;
    if (m_writers > 0)
        sodium_mprotect_readwrite(m_data);
    else if (m_accesses > 0)
        sodium_mprotect_readonly(m_data);
    else
        sodium_mprotect_noaccess(m_data);
}

void SodiumSecret::release() noexcept {
    // sodium_free zeroes the bytes and unlocks the pages before unmapping them.
    if (m_data != nullptr)
        sodium_free(m_data);
    // Back to the empty state, so that releasing again frees nothing twice.
    m_data = nullptr;
    m_size = 0;
    m_accesses = 0;
    m_writers = 0;
}

} // namespace quilltide

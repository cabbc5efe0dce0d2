#pragma once

#include <QByteArray>

#include <cstddef>

namespace quilltide {

// Secret bytes in libsodium guarded memory: locked against swapping where the memory-lock
// limit allows, fenced by guard pages, inaccessible while no access object is alive, and
// zeroed when released. Move-only; an object is used by one thread at a time.
class SodiumSecret final {
public:
    // Read access for the lifetime of the object; nesting is allowed.
    class ReadAccess final {
    public:
        explicit ReadAccess(const SodiumSecret &secret);
        ~ReadAccess();
        ReadAccess(const ReadAccess &) = delete;
        ReadAccess &operator=(const ReadAccess &) = delete;

        const unsigned char *data() const { return m_secret.m_data; }
        std::size_t size() const { return m_secret.m_size; }

    private:
        const SodiumSecret &m_secret;
    };

    // Read-write access for the lifetime of the object.
    class WriteAccess final {
    public:
        explicit WriteAccess(SodiumSecret &secret);
        ~WriteAccess();
        WriteAccess(const WriteAccess &) = delete;
        WriteAccess &operator=(const WriteAccess &) = delete;

        unsigned char *data() const { return m_secret.m_data; }
        std::size_t size() const { return m_secret.m_size; }

    private:
        SodiumSecret &m_secret;
    };

    SodiumSecret() = default;
    // `size` bytes of unspecified content. Throws Error when the memory cannot be allocated.
    explicit SodiumSecret(std::size_t size);
    static SodiumSecret copyOf(const void *bytes, std::size_t size);
    static SodiumSecret copyOf(const QByteArray &bytes);
    ~SodiumSecret();

    SodiumSecret(SodiumSecret &&other) noexcept;
    SodiumSecret &operator=(SodiumSecret &&other) noexcept;
    SodiumSecret(const SodiumSecret &) = delete;
    SodiumSecret &operator=(const SodiumSecret &) = delete;

    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // A plain copy for callers that hand the bytes on; it leaves guarded memory.
    QByteArray toByteArray() const;

private:
    void grant(bool writable) const;
    void revoke(bool writable) const;
    void applyProtection() const;
    void release() noexcept;

    unsigned char *m_data = nullptr; // null when empty: no allocation is needed
    std::size_t m_size = 0;
    mutable int m_accesses = 0;
    mutable int m_writers = 0;
};

} // namespace quilltide

#include "host/vault/sodiumvaultservice.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"
#include "host/vault/vaultcontents.h"
#include "host/vault/vaultdiskio.h"
#include "host/vault/vaultfile.h"
#include "host/vault/vaultsalt.h"
#include "host/workerjob.h"

#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <set>
#include <vector>

namespace quilltide {

struct SodiumVaultService::OpenVault {
    SodiumSecret key;
    VaultKeyDerivation::Limits limits;
    VaultContents contents;
    // Written into the file's header: the pass phrase is the desktop keyring's secret.
    bool sealedByKeyring = false;
    // Records this process changed since the vault was read: what a save lays over the
    // file on disk, so that keys other processes saved meanwhile are kept.
    std::set<std::pair<QByteArray, QByteArray>> changed;
};

namespace {

// Copies of unreadable vaults kept beside the vault, when they hold no record.
constexpr int kKeptCopies = 3;

// The size of a vault file with one client named like ours ("quilltide-client") and no
// record: a kept copy no larger than that holds no key and may be pruned.
qint64 emptyVaultBytes() {
    VaultContents contents;
    contents.addClient(QByteArray(16, 'c'));
    return VaultFile::kHeaderBytes + VaultFile::kTagBytes +
           static_cast<qint64>(contents.serialize().size());
}

QString clientName(const QByteArray &client) {
    return QString::fromUtf8(client);
}

SodiumSecret copyOfSecret(const SodiumSecret &secret) {
    if (secret.isEmpty())
        return SodiumSecret();
    const SodiumSecret::ReadAccess access(secret);
    return SodiumSecret::copyOf(access.data(), access.size());
}

bool sameSecret(const SodiumSecret &secret, const QByteArray &value) {
    if (secret.size() != static_cast<std::size_t>(value.size()))
        return false;
    if (secret.isEmpty())
        return true;
    const SodiumSecret::ReadAccess access(secret);
    return sodium_memcmp(access.data(), value.constData(), access.size()) == 0;
}

bool sameSecret(const SodiumSecret &a, const SodiumSecret &b) {
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    const SodiumSecret::ReadAccess first(a);
    const SodiumSecret::ReadAccess second(b);
    return sodium_memcmp(first.data(), second.data(), first.size()) == 0;
}

struct RecordChange {
    QByteArray client;
    QByteArray key;
    std::shared_ptr<SodiumSecret> value;
};

VaultContents parsePlaintext(const SodiumSecret &plaintext) {
    const SodiumSecret::ReadAccess access(plaintext);
    return VaultContents::parse(access.data(), access.size());
}

// The file on disk as `key` reads it; nullopt when there is none, or it is not readable with
// this key and these limits (then the caller's contents replace it, as a plain save would).
std::optional<VaultContents> readCurrent(const QString &path, const SodiumSecret &key,
                                         const VaultKeyDerivation::Limits &limits) {
    std::optional<QByteArray> file;
    try {
        file = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
    } catch (const Error &) {
        return std::nullopt; // the write that follows reports what is wrong with the path
    }
    if (!file)
        return std::nullopt;
    if (VaultFile::isNewerVersion(*file))
        throw VaultFile::newerVersionError();
    try {
        if (file->size() > VaultFile::kMaxFileBytes ||
            VaultFile::readHeader(*file).limits != limits)
            return std::nullopt;
        return parsePlaintext(VaultFile::decrypt(*file, key));
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace

SodiumVaultService::SodiumVaultService(QString saltPath, VaultKeyDerivation::Limits limits)
    : m_saltPath(std::move(saltPath))
    , m_limits(limits) {
    SodiumLibrary::ensureInitialized();
    m_pool.setMaxThreadCount(1);
}

SodiumVaultService::~SodiumVaultService() {
    m_pool.waitForDone();
}

SodiumVaultService::OpenVault &SodiumVaultService::opened(const QString &path) const {
    const auto found = m_vaults.find(path);
    if (found == m_vaults.end())
        throw Error(QStringLiteral("The vault %1 is not open").arg(path));
    return *found->second;
}

// Each job is a named local before it is handed to runOnWorker: GCC 12 destroys temporaries
// with non-trivial captures twice when they appear inside a co_await expression.

QCoro::Task<> SodiumVaultService::open(QString path, QByteArray passPhrase) {
    m_vaults.erase(path);
    auto job = [saltPath = m_saltPath, limits = m_limits, path,
                passPhrase = std::move(passPhrase)]() {
        const auto file = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
        if (file) {
            // Never replaced: the release that wrote it can still read it.
            if (VaultFile::isNewerVersion(*file))
                throw VaultFile::newerVersionError();
            // Without its salt no key opens the vault. The new salt is made only once the
            // vault has been set aside, so that restoring the old salt brings the keys back.
            if (!QFileInfo::exists(saltPath))
                throw VaultFile::badKeyError();
        }
        // The salt comes before the key derivation: the first one is what creates it.
        const QByteArray salt = VaultSalt::readOrCreate(saltPath);
        auto vault = std::make_shared<OpenVault>();
        vault->limits = limits;
        if (file) {
            if (file->size() > VaultFile::kMaxFileBytes)
                throw VaultFile::decodeError(QStringLiteral("the file is too large"));
            const VaultFile::Header header = VaultFile::readHeader(*file);
            vault->limits = header.limits;
            vault->sealedByKeyring = header.sealedByKeyring;
        }
        vault->key = VaultKeyDerivation::derive(passPhrase, salt, vault->limits);
        if (file) {
            const SodiumSecret plaintext = VaultFile::decrypt(*file, vault->key);
            const SodiumSecret::ReadAccess access(plaintext);
            vault->contents = VaultContents::parse(access.data(), access.size());
        }
        return vault;
    };
    auto vault = co_await runOnWorker(&m_pool, std::move(job));
    m_vaults[path] = std::move(vault);
}

QCoro::Task<> SodiumVaultService::loadClient(QString path, QByteArray client) {
    if (!opened(path).contents.hasClient(client))
        throw Error(
            QStringLiteral("Client %1 does not exist in the vault").arg(clientName(client)));
    co_return;
}

QCoro::Task<> SodiumVaultService::createClient(QString path, QByteArray client) {
    if (!opened(path).contents.addClient(client))
        throw Error(
            QStringLiteral("Client %1 already exists in the vault").arg(clientName(client)));
    co_return;
}

QCoro::Task<std::optional<QByteArray>>
SodiumVaultService::readRecord(QString path, QByteArray client, QByteArray key) {
    const VaultContents &contents = opened(path).contents;
    if (!contents.hasClient(client))
        throw Error(
            QStringLiteral("Client %1 does not exist in the vault").arg(clientName(client)));
    const SodiumSecret *value = contents.record(client, key);
    if (value == nullptr)
        co_return std::nullopt;
    co_return value->toByteArray();
}

QCoro::Task<> SodiumVaultService::writeRecord(QString path, QByteArray client, QByteArray key,
                                              QByteArray value) {
    VaultContents &contents = opened(path).contents;
    if (!contents.hasClient(client))
        throw Error(
            QStringLiteral("Client %1 does not exist in the vault").arg(clientName(client)));
    // A vault the reader would refuse must never be written, or the next start deletes it.
    if (contents.record(client, key) == nullptr &&
        contents.recordCount() >= VaultContents::kMaxRecords)
        throw Error(QStringLiteral("The vault cannot hold more than %1 records")
                        .arg(VaultContents::kMaxRecords));
    const SodiumSecret *before = contents.record(client, key);
    const bool same = before ? sameSecret(*before, value) : value.isEmpty();
    contents.setRecord(client, key, SodiumSecret::copyOf(value));
    if (!same)
        opened(path).changed.insert({client, key});
    co_return;
}

QCoro::Task<> SodiumVaultService::save(QString path) {
    const auto found = m_vaults.find(path);
    if (found == m_vaults.end())
        throw Error(QStringLiteral("The vault %1 is not open").arg(path));
    const std::shared_ptr<OpenVault> vault = found->second;
    auto key = std::make_shared<SodiumSecret>(copyOfSecret(vault->key));
    auto ours = std::make_shared<SodiumSecret>(vault->contents.serialize());
    std::vector<RecordChange> changes;
    for (const auto &[client, name] : vault->changed)
        changes.push_back(
            {client, name,
             std::make_shared<SodiumSecret>(copyOfSecret(*vault->contents.record(client, name)))});
    // Another process may have saved since this one read the file: under the lock, the file is
    // read again and only this process's changes are laid over it.
    auto job = [path, key, ours, changes, limits = vault->limits,
                sealedByKeyring = vault->sealedByKeyring]() {
        const VaultDiskIo::WriteLock lock(path);
        std::optional<VaultContents> merged = readCurrent(path, *key, limits);
        if (merged) {
            const VaultContents mine = parsePlaintext(*ours);
            for (const QByteArray &client : mine.clients())
                merged->addClient(client);
            for (const RecordChange &change : changes) {
                if (merged->record(change.client, change.key) == nullptr &&
                    merged->recordCount() >= VaultContents::kMaxRecords)
                    throw Error(QStringLiteral("The vault cannot hold more than %1 records")
                                    .arg(VaultContents::kMaxRecords));
                merged->setRecord(change.client, change.key, copyOfSecret(*change.value));
            }
        } else {
            merged = parsePlaintext(*ours);
        }
        auto plaintext = std::make_shared<SodiumSecret>(merged->serialize());
        const QByteArray file = VaultFile::encrypt(*plaintext, *key, limits, sealedByKeyring);
        if (file.size() > VaultFile::kMaxFileBytes)
            throw Error(QStringLiteral("The vault is too large to save"));
        VaultDiskIo::writeAtomically(path, file);
        return plaintext;
    };
    const std::shared_ptr<SodiumSecret> saved = co_await runOnWorker(&m_pool, std::move(job));
    if (m_vaults[path] != vault)
        co_return; // opened again meanwhile: that copy is newer
    // What others saved is now ours too; changes made while the save ran stay pending.
    VaultContents now = parsePlaintext(*saved);
    std::set<std::pair<QByteArray, QByteArray>> pending;
    for (const auto &entry : vault->changed) {
        const SodiumSecret *current = vault->contents.record(entry.first, entry.second);
        const auto sent = std::find_if(changes.begin(), changes.end(), [&](const RecordChange &c) {
            return c.client == entry.first && c.key == entry.second;
        });
        if (sent != changes.end() && current && sameSecret(*current, *sent->value))
            continue;
        pending.insert(entry);
        if (current)
            now.setRecord(entry.first, entry.second, copyOfSecret(*current));
    }
    vault->contents = std::move(now);
    vault->changed = std::move(pending);
}

QCoro::Task<QString> SodiumVaultService::keepUnreadableCopy(QString path) {
    auto job = [path]() {
        return VaultDiskIo::keepCopy(path, kKeptCopies, emptyVaultBytes());
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

QCoro::Task<> SodiumVaultService::reseal(QString path, QByteArray passPhrase, QString keepAs) {
    const auto found = m_vaults.find(path);
    if (found == m_vaults.end())
        throw Error(QStringLiteral("The vault %1 is not open").arg(path));
    const std::shared_ptr<OpenVault> vault = found->second;
    struct Resealed {
        std::shared_ptr<SodiumSecret> key;
        std::shared_ptr<SodiumSecret> plaintext; // null when there was no file
    };
    auto oldKey = std::make_shared<SodiumSecret>(copyOfSecret(vault->key));
    auto job = [path, keepAs, oldKey, saltPath = m_saltPath, limits = vault->limits,
                sealedByKeyring = vault->sealedByKeyring, passPhrase = std::move(passPhrase)]() {
        const VaultDiskIo::WriteLock lock(path);
        const auto file = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
        const QByteArray salt = VaultSalt::readOrCreate(saltPath);
        if (!file) {
            return Resealed{std::make_shared<SodiumSecret>(
                                VaultKeyDerivation::derive(passPhrase, salt, limits)),
                            nullptr};
        }
        if (VaultFile::isNewerVersion(*file))
            throw VaultFile::newerVersionError();
        if (file->size() > VaultFile::kMaxFileBytes)
            throw VaultFile::decodeError(QStringLiteral("the file is too large"));
        // What the disk holds is what is carried over, read with the key that opened it.
        const VaultKeyDerivation::Limits fileLimits = VaultFile::readHeader(*file).limits;
        auto plaintext = std::make_shared<SodiumSecret>(VaultFile::decrypt(*file, *oldKey));
        auto newKey = std::make_shared<SodiumSecret>(
            VaultKeyDerivation::derive(passPhrase, salt, fileLimits));
        const QByteArray sealed =
            VaultFile::encrypt(*plaintext, *newKey, fileLimits, sealedByKeyring);

        VaultDiskIo::writeAtomically(keepAs, *file);
        bool readBack = false;
        try {
            VaultDiskIo::writeAtomically(path, sealed);
            const auto written = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
            if (written) {
                const SodiumSecret again = VaultFile::decrypt(*written, *newKey);
                readBack = sameSecret(again, *plaintext);
            }
        } catch (const Error &) {
            readBack = false;
        }
        if (!readBack) {
            VaultDiskIo::moveOver(keepAs, path);
            throw Error(QStringLiteral("The re-sealed vault %1 did not read back; the old file "
                                       "was put back")
                            .arg(path));
        }
        VaultDiskIo::remove(keepAs);
        return Resealed{newKey, plaintext};
    };
    const Resealed resealed = co_await runOnWorker(&m_pool, std::move(job));
    if (m_vaults[path] != vault)
        co_return; // opened again meanwhile: that copy reads the new file
    vault->key = copyOfSecret(*resealed.key);
    if (resealed.plaintext) {
        // The file's records are now the open ones; changes not yet saved stay pending.
        VaultContents now = parsePlaintext(*resealed.plaintext);
        for (const QByteArray &client : vault->contents.clients())
            now.addClient(client);
        for (const auto &entry : vault->changed)
            if (const SodiumSecret *current = vault->contents.record(entry.first, entry.second))
                now.setRecord(entry.first, entry.second, copyOfSecret(*current));
        vault->contents = std::move(now);
    }
}

QCoro::Task<bool> SodiumVaultService::isSealedByKeyring(QString path) {
    auto job = [path]() {
        try {
            const auto file = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
            return file && VaultFile::isSealedByKeyring(*file);
        } catch (const Error &) {
            return false;
        }
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

QCoro::Task<> SodiumVaultService::setSealedByKeyring(QString path, bool sealed) {
    opened(path).sealedByKeyring = sealed;
    co_return;
}

QCoro::Task<QString> SodiumVaultService::setAside(QString path) {
    m_vaults.erase(path);
    auto job = [path]() {
        const VaultDiskIo::WriteLock lock(path);
        return VaultDiskIo::moveAside(path, QStringLiteral("set-aside"));
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

QCoro::Task<QStringList> SodiumVaultService::keptCopies(QString path) {
    auto job = [path]() {
        return VaultDiskIo::keptCopies(path, emptyVaultBytes());
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

QCoro::Task<QString> SodiumVaultService::restoreKeptCopy(QString path, QString copy) {
    m_vaults.erase(path);
    auto job = [path, copy]() {
        if (!VaultDiskIo::keptCopies(path, emptyVaultBytes()).contains(copy))
            throw Error(QStringLiteral("%1 is not a kept copy of the vault").arg(copy));
        const VaultDiskIo::WriteLock lock(path);
        const QString aside = VaultDiskIo::moveAside(path, QStringLiteral("set-aside"));
        VaultDiskIo::moveOver(copy, path);
        return aside;
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

} // namespace quilltide

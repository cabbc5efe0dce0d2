#include "host/vault/sodiumvaultservice.h"

#include "host/error.h"
#include "host/vault/sodiumlibrary.h"
#include "host/vault/vaultcontents.h"
#include "host/vault/vaultdiskio.h"
#include "host/vault/vaultfile.h"
#include "host/vault/vaultsalt.h"
#include "host/workerjob.h"

namespace quilltide {

struct SodiumVaultService::OpenVault {
    SodiumSecret key;
    VaultKeyDerivation::Limits limits;
    VaultContents contents;
};

namespace {

QString clientName(const QByteArray &client) {
    return QString::fromUtf8(client);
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
        // The salt comes first: the first key derivation is what creates it.
        const QByteArray salt = VaultSalt::readOrCreate(saltPath);
        const auto file = VaultDiskIo::readIfExists(path, VaultFile::kMaxFileBytes);
        auto vault = std::make_shared<OpenVault>();
        vault->limits = limits;
        if (file) {
            if (file->size() > VaultFile::kMaxFileBytes)
                throw VaultFile::decodeError(QStringLiteral("the file is too large"));
            vault->limits = VaultFile::readHeader(*file).limits;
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
    contents.setRecord(client, key, SodiumSecret::copyOf(value));
    co_return;
}

QCoro::Task<> SodiumVaultService::save(QString path) {
    const OpenVault &vault = opened(path);
    // Sealing a few hundred bytes takes microseconds; doing it here keeps the key and the
    // records on this thread, and the worker only sees ciphertext.
    QByteArray file = VaultFile::encrypt(vault.contents.serialize(), vault.key, vault.limits);
    if (file.size() > VaultFile::kMaxFileBytes)
        throw Error(QStringLiteral("The vault is too large to save"));
    auto job = [path, file = std::move(file)]() {
        VaultDiskIo::writeAtomically(path, file);
    };
    co_await runOnWorker(&m_pool, std::move(job));
}

} // namespace quilltide

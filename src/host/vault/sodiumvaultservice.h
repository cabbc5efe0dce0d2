#pragma once

#include "host/vault/vaultkeyderivation.h"
#include "host/vaultservice.h"

#include <QThreadPool>

#include <map>
#include <memory>

namespace quilltide {

// VaultService on libsodium: Argon2id key from the pass phrase and the salt file,
// XChaCha20-Poly1305 vault files (see VaultFile), keys and record values in guarded memory.
// Key derivation and disk work run on a private one-thread pool, so they never block the
// caller's thread and reach the disk in the order they were asked for.
class SodiumVaultService final : public VaultService {
public:
    explicit SodiumVaultService(QString saltPath,
                                VaultKeyDerivation::Limits limits = VaultKeyDerivation::standard());
    ~SodiumVaultService() override;

    QCoro::Task<> open(QString path, QByteArray passPhrase) override;
    QCoro::Task<> loadClient(QString path, QByteArray client) override;
    QCoro::Task<> createClient(QString path, QByteArray client) override;
    QCoro::Task<std::optional<QByteArray>> readRecord(QString path, QByteArray client,
                                                      QByteArray key) override;
    QCoro::Task<> writeRecord(QString path, QByteArray client, QByteArray key,
                              QByteArray value) override;
    QCoro::Task<> save(QString path) override;
    QCoro::Task<QString> keepUnreadableCopy(QString path) override;
    QCoro::Task<> reseal(QString path, QByteArray passPhrase, QString keepAs) override;
    QCoro::Task<QString> setAside(QString path) override;
    QCoro::Task<bool> isSealedByKeyring(QString path) override;
    QCoro::Task<> setSealedByKeyring(QString path, bool sealed) override;
    QCoro::Task<QStringList> keptCopies(QString path) override;
    QCoro::Task<QString> restoreKeptCopy(QString path, QString copy) override;

private:
    struct OpenVault;

    OpenVault &opened(const QString &path) const;

    QString m_saltPath;
    VaultKeyDerivation::Limits m_limits;
    std::map<QString, std::shared_ptr<OpenVault>> m_vaults;
    QThreadPool m_pool;
};

} // namespace quilltide

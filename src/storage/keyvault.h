#pragma once

#include "host/datapaths.h"
#include "host/hostservices.h"
#include "model/records.h"
#include "storage/openedvault.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quilltide {

struct KeyVaultState;

// The API keys' home: opens the encrypted vault through the host's vault service (once,
// shared by every caller), and reads and writes one record per keyed provider. A vault that
// does not open with the pass phrase at hand is left as it is by reads (another pass-phrase
// source may still open it); only a write replaces it, keeping its bytes beside it. Key texts
// never reach the log.
class KeyVault final {
public:
    static constexpr const char *kClientName = "quilltide-client";

    // Opened with $QUILLTIDE_VAULT_PASSPHRASE when set, else the desktop keyring's secret for
    // this data folder, else (no Secret Service) the built-in pass phrase.
    KeyVault(HostServices &services, const DataPaths &paths);
    // Opened with `passPhrase` only.
    KeyVault(HostServices &services, const DataPaths &paths, QByteArray passPhrase);
    ~KeyVault();
    KeyVault(const KeyVault &) = delete;
    KeyVault &operator=(const KeyVault &) = delete;

    // "api_key_" followed by the provider id.
    static QByteArray recordKey(ProviderId provider);

    // Starts opening the vault without waiting. A failed attempt is forgotten, so the next
    // vault operation tries again. Does nothing when an attempt exists already.
    void startEagerInitialization();

    // The opened vault: cached, or the shared initialisation (started when there is none).
    QCoro::Task<OpenedVault> getVault();
    // Opens the vault and its client. A vault the pass phrase does not open is not touched:
    // the attempt fails with doesNotOpenMessage().
    QCoro::Task<OpenedVault> initVault();

    // The five keyed providers' keys. Never fails: an unreadable key is "", and all are ""
    // when the vault cannot be opened.
    QCoro::Task<ApiKeys> getAllApiKeys();
    // Writes the five keys in key order and saves the vault once. A vault that does not open
    // is replaced first by a fresh one (its bytes kept as "vault.hold.corrupt-<ms>"). A
    // failed save forgets the
    // opened vault, so the next operation reopens it from disk, and fails with "Failed to save
    // API keys. Please try again.".
    QCoro::Task<> saveAllApiKeys(ApiKeys keys);
    // As saveAllApiKeys(), writing only the records of `providers`: the save merges them into
    // the file as it is on disk, so keys another process saved meanwhile stay.
    QCoro::Task<> saveApiKeys(ApiKeys keys, QList<ProviderId> providers);

    // Sets the vault's file aside (kept as "vault.hold.set-aside-<ms>") and starts an empty
    // vault with a new pass phrase; the way out of a locked vault. Answers where the old file
    // went, empty when there was none.
    QCoro::Task<QString> startNewVault();

    // The last attempt to open the vault ended because the keyring gave no secret for it; the
    // file is untouched. Failures then carry lockedMessage().
    bool isLocked() const;
    static QString lockedMessage();

    // Where a recovery in this run kept the unreadable vault's bytes; empty when none did.
    QString keptCopy() const;

    // The last attempt to open the vault found a file the pass phrase does not open; nothing
    // was changed. Failures then carry doesNotOpenMessage().
    bool doesNotOpen() const;
    static QString doesNotOpenMessage();

    // The set-aside or kept copies that may hold keys, newest first.
    QCoro::Task<QStringList> keptCopies();
    // Puts the newest of keptCopies() back as the vault (the current file is set aside, not
    // removed) and opens it afresh. Answers the restored copy's former path; fails when there
    // is none.
    QCoro::Task<QString> restoreKeptCopy();

private:
    // Shared with the coroutines still running, which may outlive a call's caller.
    std::shared_ptr<KeyVaultState> m_state;
};

} // namespace quilltide

#pragma once

#include "host/hostservices.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

// Chooses the pass phrase that opens the key vault: the one the caller or the environment
// fixes, else the desktop keyring's secret for this data folder, else (no keyring at all) the
// built-in one. A vault still sealed with the built-in pass phrase and holding a key is moved
// to a new keyring secret on the way. Says in the log which source serves; never the pass
// phrase itself.
class VaultUnlock final {
public:
    enum class Source { fixed, environment, keyring, builtIn };

    struct Outcome {
        Source source = Source::builtIn;
        QByteArray passPhrase;
        // The vault service holds the vault open with `passPhrase` already (after a move).
        bool opened = false;
        // No vault file and no secret yet: the keyring's secret is made when the first keys
        // are saved (sealWithNewSecret), so a start that saves nothing never asks the keyring
        // to create anything. `passPhrase` is the built-in one until then.
        bool secretPending = false;
    };

    VaultUnlock(HostServices &services, QString dataDir, QString vaultPath,
                std::optional<QByteArray> fixed);

    // Fails with lockedMessage() when a vault file exists that needs a keyring secret the
    // keyring does not give (refused, lost, another folder's); the file is left as it is. A
    // vault yet to be made uses the built-in pass phrase until the keyring takes a secret.
    QCoro::Task<Outcome> unlock();
    // A keyring secret that does not open the vault: a move to the keyring cut short after
    // the secret was stored. Re-seals the vault when the built-in pass phrase still opens
    // it; answers whether it did (the vault is then open with `secret`).
    QCoro::Task<bool> finishInterruptedMove(QByteArray secret);
    // A new random keyring secret for a fresh vault, or the pass phrase that serves without
    // one (no keyring, or it does not take the secret).
    QCoro::Task<Outcome> freshPassPhrase();
    // For a pending secret: makes it and re-keys the open vault with it before its first
    // save. Answers whether it did; otherwise the built-in pass phrase stays for now.
    QCoro::Task<bool> sealWithNewSecret();

    // The vault is known to need the keyring: the flag in its file, or the note beside it. Such
    // a vault that does not open is locked, never damaged.
    QCoro::Task<bool> needsKeyring();

    static QString lockedMessage();
    // The suffix of the copy a move to the keyring keeps until the new file reads back.
    static QString moveBackupSuffix();

private:
    QCoro::Task<Outcome> unlockWithKeyring();
    // Opens the vault with the built-in pass phrase and, when the keyring answered, re-seals
    // it with a new keyring secret. A vault the built-in pass phrase does not open is locked.
    QCoro::Task<Outcome> moveToKeyring(bool keyringAnswered);
    // A vault yet to be made, while the keyring gives or takes no secret.
    QCoro::Task<Outcome> builtInForNow();
    QCoro::Task<bool> reseal(QByteArray secret);
    // Whether the vault open with the built-in pass phrase holds a key that is not empty.
    QCoro::Task<bool> holdsAnyKey();
    // No Secret Service: the built-in pass phrase, unless the vault is known to need the
    // keyring (the flag in its file, or "vault.hold.keyring" beside it), which then is locked.
    QCoro::Task<Outcome> withoutKeyring(QString reason);
    QCoro::Task<> markSealedByKeyring();
    QCoro::Task<> forgetKeyringMark();
    QString keyringMarkPath() const;

    HostServices &m_services;
    QString m_dataDir;
    QString m_vaultPath;
    std::optional<QByteArray> m_fixed;
};

} // namespace quilltide

/*
 * Decides which pass phrase opens the key vault and moves a vault from the built-in phrase to a
 * desktop keyring secret. A fixed or environment phrase ends the search; otherwise the keyring's
 * answer and the presence of a vault file select the path. Two signs record that a vault depends
 * on the keyring, a note file beside it and a flag in its header, and they turn a missing keyring
 * into a "locked" error instead of an attempt with the wrong phrase. Re-sealing works on a vault
 * the service already has open, so each path to it opens the vault first.
 */
#include "storage/vaultunlock.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/vault/vaultpassphrase.h"
#include "storage/keyvault.h"

namespace quilltide {

namespace {

const QString kTag = QStringLiteral("[Vault] ");

void logInfo(const QString &text) {
    qCInfo(lcVault).noquote() << kTag + text;
}

void logWarning(const QString &text) {
    qCWarning(lcVault).noquote() << kTag + text;
}

QString messageOf(const std::exception &error) {
    // The project's own error carries its text as a QString; other exceptions give bytes in the
    // local encoding.
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromLocal8Bit(error.what());
}

// The texts a vault that the key does not open fails with.
bool isWrongKey(const QString &message) {
    // The failure is recognised by its text alone. If the vault's wording changes, moveToKeyring()
    // reports a wrong key as an ordinary error and no longer as a locked vault.
    return message.contains(QLatin1StringView("BadFileKey")) ||
           message.contains(QLatin1StringView("failed to decode/decrypt"));
}

using Lookup = SecretStoreService::Lookup;

} // namespace

// The services are held by reference and the coroutines use the members after they resume, so both
// the services and this object must outlive every running task.
VaultUnlock::VaultUnlock(HostServices &services, QString dataDir, QString vaultPath,
                         std::optional<QByteArray> fixed)
    : m_services(services)
    , m_dataDir(std::move(dataDir))
    , m_vaultPath(std::move(vaultPath))
    , m_fixed(std::move(fixed)) {}

QString VaultUnlock::lockedMessage() {
    return QStringLiteral("the key vault is locked: the desktop keyring did not give its secret");
}

QString VaultUnlock::moveBackupSuffix() {
    return QStringLiteral(".pre-keyring");
}

QCoro::Task<VaultUnlock::Outcome> VaultUnlock::unlock() {
    // The last field is false because nothing has been opened yet: the caller still has to open
    // the vault with this phrase.
    if (m_fixed)
        co_return Outcome{Source::fixed, *m_fixed, false};
    if (std::optional<QByteArray> environment = VaultPassPhrase::fromEnvironment()) {
        logInfo(QStringLiteral("Pass phrase: QUILLTIDE_VAULT_PASSPHRASE from the environment"));
        co_return Outcome{Source::environment, *environment, false};
    }
    // Without a secret store the built-in phrase serves, but only after checking that the vault
    // does not depend on a keyring secret.
    if (!m_services.hasSecretStore()) {
        const bool needed = co_await needsKeyring();
        if (needed) {
            logWarning(QStringLiteral("The vault is sealed with a desktop keyring secret, but "
                                      "there is no keyring service"));
            throw Error(lockedMessage());
        }
        logInfo(QStringLiteral("Pass phrase: the built-in setting (no keyring service)"));
        co_return Outcome{Source::builtIn, VaultPassPhrase::builtIn(), false};
    }
    co_return co_await unlockWithKeyring();
}

QCoro::Task<bool> VaultUnlock::needsKeyring() {
    // The note beside the file is what earlier releases left; the file's own header is what
    // survives a restore of the vault and salt files alone.
    // Either check failing counts as no sign: the vault is then handled as before both existed.
    bool noted = false;
    try {
        QString mark = keyringMarkPath();
        noted = co_await m_services.fileSystem().exists(std::move(mark));
    } catch (const std::exception &) {
    }
    // The note settles the matter, so the file's header is read only when there is no note.
    if (noted)
        co_return true;
    bool flagged = false;
    try {
        QString path = m_vaultPath;
        flagged = co_await m_services.vault().isSealedByKeyring(std::move(path));
    } catch (const std::exception &) {
    }
    co_return flagged;
}

QCoro::Task<VaultUnlock::Outcome> VaultUnlock::unlockWithKeyring() {
    QString dataDir = m_dataDir;
    // The secret is looked up by data folder, so another folder has its own.
    const Lookup found = co_await m_services.secretStore().read(std::move(dataDir));
    // Two answers finish inside the switch. "Refused" and "missing" leave it, and what follows
    // depends on whether a vault file exists.
    switch (found.outcome) {
    case Lookup::Outcome::unavailable:
        co_return co_await withoutKeyring(found.reason);
    case Lookup::Outcome::refused:
        logWarning(QStringLiteral("The desktop keyring refused the vault's secret: ") +
                   found.reason);
        break;
    case Lookup::Outcome::found:
        logInfo(QStringLiteral("Pass phrase: the desktop keyring's secret (Secret Service)"));
        // Noted now so that a later start without a keyring is reported as locked. Whether the
        // secret opens the vault is not tested here.
        co_await markSealedByKeyring();
        co_return Outcome{Source::keyring, found.secret, false};
    case Lookup::Outcome::missing:
        break;
    }

    const bool refused = found.outcome == Lookup::Outcome::refused;
    QString path = m_vaultPath;
    const bool exists = co_await m_services.fileSystem().exists(std::move(path));
    if (!exists) {
        // With no file and a refusal, the built-in phrase serves. With no file and a keyring that
        // merely has no secret, creating one is put off until keys are saved.
        if (refused)
            co_return co_await builtInForNow();
        logInfo(QStringLiteral("Pass phrase: a desktop keyring secret made with the first "
                               "saved keys (Secret Service)"));
        // The source says keyring although the phrase is still the built-in one, so secretPending
        // has to be read together with the source.
        Outcome pending{Source::keyring, VaultPassPhrase::builtIn(), false};
        pending.secretPending = true;
        co_return pending;
    }
    // A refusal is passed on as "did not answer": the vault is still opened with the built-in
    // phrase, but no new secret is requested.
    co_return co_await moveToKeyring(!refused);
}

QCoro::Task<VaultUnlock::Outcome> VaultUnlock::builtInForNow() {
    // Nothing to lose yet: the new vault moves to the keyring once the keyring answers.
    logWarning(QStringLiteral("Pass phrase: the built-in setting until the desktop keyring "
                              "takes a secret"));
    // A leftover note would make needsKeyring() answer true at a later start without a keyring and
    // lock a vault that the built-in phrase opens.
    co_await forgetKeyringMark();
    co_return Outcome{Source::builtIn, VaultPassPhrase::builtIn(), false};
}

QCoro::Task<VaultUnlock::Outcome> VaultUnlock::moveToKeyring(bool keyringAnswered) {
    const QByteArray builtIn = VaultPassPhrase::builtIn();
    QString failure;
    try {
        QString path = m_vaultPath;
        QByteArray passPhrase = builtIn;
        // Both a test and a preparation: success proves the vault uses the built-in phrase, and
        // leaves it open for the key check and the re-seal below. That is why the outcomes from
        // here on set opened to true.
        co_await m_services.vault().open(std::move(path), std::move(passPhrase));
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!failure.isEmpty()) {
        // Other failures, such as an unreadable file, keep their own text so that they are not
        // mistaken for a locked vault.
        if (!isWrongKey(failure))
            throw Error(failure);
        // Sealed with a secret the keyring no longer has (lost, or copied from elsewhere):
        // the file stays untouched until the user starts a new vault.
        logWarning(QStringLiteral("The desktop keyring gave no secret that opens this vault"));
        throw Error(lockedMessage());
    }

    if (!keyringAnswered) {
        logWarning(QStringLiteral("The vault keeps the built-in pass phrase until the desktop "
                                  "keyring answers"));
        co_return Outcome{Source::builtIn, builtIn, true};
    }
    // Needs the vault open, which the step above has done.
    if (!co_await holdsAnyKey()) {
        // Asking the keyring now could prompt for a new keyring at every start for nothing.
        logInfo(QStringLiteral("The vault holds no key: the desktop keyring is asked when the "
                               "first key is saved"));
        Outcome pending{Source::keyring, builtIn, true};
        pending.secretPending = true;
        co_return pending;
    }
    logInfo(QStringLiteral("Moving the vault from the built-in pass phrase to the desktop "
                           "keyring..."));
    QByteArray secret;
    try {
        QString dataDir = m_dataDir;
        secret = co_await m_services.secretStore().createSecret(std::move(dataDir));
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    // An exception and an empty secret are treated alike; the failure text is empty in the second
    // case.
    if (secret.isEmpty()) {
        // Nothing changed on disk: the old pass phrase serves this run, the move comes later.
        logWarning(QStringLiteral("The desktop keyring did not take a new secret; the vault "
                                  "keeps the built-in pass phrase for now: ") +
                   failure);
        co_return Outcome{Source::builtIn, builtIn, true};
    }
    // The new secret is already in the keyring at this point. The next start will find it although
    // the vault still has the built-in phrase, which is the case finishInterruptedMove() handles.
    if (!co_await reseal(secret))
        co_return Outcome{Source::builtIn, builtIn, true};
    // Only after the re-seal succeeded: a note written earlier would outlive a failed move and
    // lock a vault that still opens with the built-in phrase.
    co_await markSealedByKeyring();
    co_return Outcome{Source::keyring, secret, true};
}

// The two failures lean opposite ways: a client that cannot be loaded means no keys, while a
// record that cannot be read counts as a key.
QCoro::Task<bool> VaultUnlock::holdsAnyKey() {
    VaultService &vault = m_services.vault();
    try {
        QString path = m_vaultPath;
        QByteArray client = KeyVault::kClientName;
        // The client is loaded before its records are read.
        co_await vault.loadClient(std::move(path), std::move(client));
    } catch (const std::exception &) {
        co_return false; // no client yet: no record either
    }
    try {
        for (const ProviderId provider : keyedProviderIds()) {
            QString path = m_vaultPath;
            QByteArray client = KeyVault::kClientName;
            const std::optional<QByteArray> bytes = co_await vault.readRecord(
                std::move(path), std::move(client), KeyVault::recordKey(provider));
            // An empty record does not count as a key, and the first one with content ends the
            // search.
            if (bytes && !bytes->isEmpty())
                co_return true;
        }
    } catch (const std::exception &) {
        co_return true; // unreadable: moved like keys, so nothing is lost
    }
    co_return false;
}

// Expects the vault to be open already. On failure it only logs and answers false, so callers go
// on with the built-in phrase.
QCoro::Task<bool> VaultUnlock::reseal(QByteArray secret) {
    // The text is kept outside the handler because C++ does not allow co_await inside a catch
    // block, and undoing the flag below needs one.
    QString failure;
    VaultService &vault = m_services.vault();
    try {
        // The new file says in its header that the keyring seals it.
        QString path = m_vaultPath;
        // Set before the re-seal, since the flag is to be part of the file which that call writes.
        co_await vault.setSealedByKeyring(std::move(path), true);
        // The string was moved from in the call above, so it is filled again.
        path = m_vaultPath;
        // The old file's copy sits beside the vault: "vault.hold" is kept as
        // "vault.hold.pre-keyring".
        QString keepAs = m_vaultPath + moveBackupSuffix();
        co_await vault.reseal(std::move(path), std::move(secret), std::move(keepAs));
        logInfo(QStringLiteral("✅ The vault is now sealed with the desktop keyring's secret"));
        co_return true;
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    try {
        QString path = m_vaultPath;
        // Takes the flag back, as the vault stays on the built-in phrase and a flag left on would
        // mark it as needing the keyring.
        co_await vault.setSealedByKeyring(std::move(path), false);
    } catch (const std::exception &) {
        // Not open at all: nothing to undo.
    }
    // The service put the old file back; the keyring's secret waits for the next start.
    logWarning(QStringLiteral("Could not re-seal the vault with the keyring's secret; it keeps "
                              "the built-in pass phrase for now: ") +
               failure);
    co_return false;
}

QCoro::Task<bool> VaultUnlock::finishInterruptedMove(QByteArray secret) {
    try {
        QString path = m_vaultPath;
        QByteArray passPhrase = VaultPassPhrase::builtIn();
        // If the built-in phrase does not open the vault either, for whatever reason, the move was
        // not cut short and the answer is false. Success leaves the vault open, as reseal()
        // requires.
        co_await m_services.vault().open(std::move(path), std::move(passPhrase));
    } catch (const std::exception &) {
        co_return false;
    }
    logInfo(QStringLiteral("Finishing the vault's move to the desktop keyring..."));
    co_return co_await reseal(std::move(secret));
}

// Follows the same order of sources as unlock() but does not ask needsKeyring(), because the old
// vault no longer matters. Each branch brings the note in line with its answer: removed for a
// phrase from elsewhere, written for a keyring secret.
QCoro::Task<VaultUnlock::Outcome> VaultUnlock::freshPassPhrase() {
    if (m_fixed) {
        co_await forgetKeyringMark();
        co_return Outcome{Source::fixed, *m_fixed, false};
    }
    if (std::optional<QByteArray> environment = VaultPassPhrase::fromEnvironment()) {
        co_await forgetKeyringMark();
        co_return Outcome{Source::environment, *environment, false};
    }
    if (!m_services.hasSecretStore()) {
        co_await forgetKeyringMark();
        co_return Outcome{Source::builtIn, VaultPassPhrase::builtIn(), false};
    }

    QString failure;
    QByteArray secret;
    try {
        QString dataDir = m_dataDir;
        secret = co_await m_services.secretStore().createSecret(std::move(dataDir));
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    // A non-empty secret is the only sign of success; an exception leaves it empty.
    if (!secret.isEmpty()) {
        logInfo(QStringLiteral("Pass phrase: a new secret in the desktop keyring (Secret "
                               "Service)"));
        co_await markSealedByKeyring();
        co_return Outcome{Source::keyring, secret, false};
    }
    logWarning(QStringLiteral("The desktop keyring did not take the vault's new secret: ") +
               failure);
    co_return co_await builtInForNow();
}

QString VaultUnlock::keyringMarkPath() const {
    // For "vault.hold" the note is "vault.hold.keyring".
    return m_vaultPath + QStringLiteral(".keyring");
}

// Serves a secret store that exists but reports itself unavailable. It makes the same choice as
// unlock() does without a store, and adds the reason to the log.
QCoro::Task<VaultUnlock::Outcome> VaultUnlock::withoutKeyring(QString reason) {
    const bool needed = co_await needsKeyring();
    if (needed) {
        // The built-in pass phrase cannot open this vault, and a failed open would count as
        // corruption and replace it: wait for the keyring instead.
        logWarning(QStringLiteral("The vault is sealed with a desktop keyring secret, but the "
                                  "session has no Secret Service: ") +
                   reason);
        throw Error(lockedMessage());
    }
    logInfo(
        QStringLiteral("Pass phrase: the built-in setting (no Secret Service: %1)").arg(reason));
    co_return Outcome{Source::builtIn, VaultPassPhrase::builtIn(), false};
}

// Failing to write the note is only logged, so it does not stop an unlock that otherwise worked.
// An existing note is left as it is.
QCoro::Task<> VaultUnlock::markSealedByKeyring() {
    try {
        QString mark = keyringMarkPath();
        // Passed as a copy, because the path is needed again for the write.
        if (co_await m_services.fileSystem().exists(mark))
            co_return;
        QString text = QStringLiteral("The key vault beside this file is sealed with a secret "
                                      "kept by the desktop keyring.\n");
        co_await m_services.fileSystem().writeTextFile(std::move(mark), std::move(text));
    } catch (const std::exception &error) {
        logWarning(QStringLiteral("Could not note that the vault needs the keyring: ") +
                   messageOf(error));
    }
}

// A missing note is fine, and a failed removal is logged without stopping the caller.
QCoro::Task<> VaultUnlock::forgetKeyringMark() {
    try {
        QString mark = keyringMarkPath();
        if (co_await m_services.fileSystem().exists(mark))
            co_await m_services.fileSystem().remove(std::move(mark), false);
    } catch (const std::exception &error) {
        logWarning(QStringLiteral("Could not remove the keyring note of the vault: ") +
                   messageOf(error));
    }
}

QCoro::Task<bool> VaultUnlock::sealWithNewSecret() {
    const Outcome fresh = co_await freshPassPhrase();
    // A phrase from a fixed setting, the environment or the built-in fallback means there is no
    // secret to seal with, so the vault is not re-sealed.
    if (fresh.source != Source::keyring)
        co_return false;
    co_return co_await reseal(fresh.passPhrase);
}

} // namespace quilltide

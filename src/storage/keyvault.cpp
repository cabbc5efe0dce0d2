#include "storage/keyvault.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/vault/vaultdiskio.h"
#include "storage/keyvaultinitialization.h"
#include "storage/vaultunlock.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quilltide {

// What the vault operations share: the paths, the cached vault and the one initialisation.
struct KeyVaultState {
    HostServices &services;
    QString dataDir;
    QString vaultPath;
    // Set by the caller, or nullopt to take the environment's, the keyring's or the built-in.
    std::optional<QByteArray> fixedPassPhrase;
    // What opened the vault in this run: a recovery seals its fresh vault with the same.
    QByteArray passPhrase;
    // The keyring's secret is made with the first save (see VaultUnlock::Outcome).
    bool secretPending = false;
    // The pass phrase is the desktop keyring's secret: the vault file records that.
    bool keyringSealed = false;
    bool locked = false;
    // The file is there but the pass phrase at hand does not open it; reads leave it alone.
    bool doesNotOpen = false;
    std::optional<OpenedVault> cached;
    std::shared_ptr<KeyVaultInitialization> initialization;
    QString keptCopy;
};

namespace {

using State = std::shared_ptr<KeyVaultState>;

const QString kTag = QStringLiteral("[Vault] ");

void logInfo(const QString &text) {
    qCInfo(lcVault).noquote() << kTag + text;
}

void logWarning(const QString &text) {
    qCWarning(lcVault).noquote() << kTag + text;
}

QString withError(const QString &text, const QString &error) {
    return text + QLatin1Char(' ') + error;
}

// Every failure of the vault is an Error; anything else still must not escape as a crash.
QString messageOf(const std::exception &error) {
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromLocal8Bit(error.what());
}

bool isCorruption(const QString &message) {
    return message.contains(QLatin1StringView("BadFileKey")) ||
           message.contains(QLatin1StringView("failed to decode/decrypt"));
}

QString manualRecoveryMessage(const QString &vaultPath) {
    return QStringList{
        QStringLiteral("❌ Auto-recovery failed. Please manually delete the corrupted vault:"),
        QString(),
        QStringLiteral("Path: ") + vaultPath,
        QString(),
        QStringLiteral("You can run this command in Terminal:"),
        QStringLiteral("rm -f \"%1\"").arg(vaultPath),
        QString(),
        QStringLiteral("Then restart the application and re-enter your API keys."),
    }
        .join(QLatin1Char('\n'));
}

// Opens the vault file and creates the client in it, the fresh vault of a recovery.
QCoro::Task<OpenedVault> openFresh(const State &state) {
    VaultService &vault = state->services.vault();
    QString path = state->vaultPath;
    QByteArray passPhrase = state->passPhrase;
    co_await vault.open(std::move(path), std::move(passPhrase));
    path = state->vaultPath;
    co_await vault.setSealedByKeyring(std::move(path), state->keyringSealed);
    path = state->vaultPath;
    QByteArray client = KeyVault::kClientName;
    co_await vault.createClient(std::move(path), std::move(client));
    path = state->vaultPath;
    co_await vault.save(std::move(path));
    co_return OpenedVault{&vault, state->vaultPath, KeyVault::kClientName};
}

// Step 1 of a recovery: answers whether the vault is gone, or the reason it is not.
QCoro::Task<std::optional<QString>> deleteWithFileSystem(const State &state) {
    try {
        logInfo(QStringLiteral("Step 1: Attempting to delete vault using fs plugin..."));
        FileSystemService &files = state->services.fileSystem();
        QString path = state->vaultPath;
        const bool exists = co_await files.exists(std::move(path));
        logInfo(QStringLiteral("Vault exists: ") +
                (exists ? QStringLiteral("true") : QStringLiteral("false")));
        if (exists) {
            logInfo(QStringLiteral("Removing corrupted vault file with fs plugin..."));
            path = state->vaultPath;
            co_await files.remove(std::move(path), false);
            logInfo(QStringLiteral("✅ Vault deleted successfully with fs plugin"));
        } else {
            logInfo(QStringLiteral("Vault file doesn't exist, proceeding to create fresh vault"));
        }
    } catch (const std::exception &error) {
        co_return messageOf(error);
    }
    co_return std::nullopt;
}

// Step 2 of a recovery, only when step 1 failed: answers whether the vault is gone.
QCoro::Task<bool> deleteWithShell(const State &state) {
    logInfo(QStringLiteral("Step 2: Attempting to delete vault using shell plugin..."));
    std::optional<ShellOutput> output;
    QString failure;
    try {
        QString program = QStringLiteral("rm");
        QStringList arguments{QStringLiteral("-f"), state->vaultPath};
        output = co_await state->services.shell().run(std::move(program), std::move(arguments));
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!output) {
        logWarning(withError(QStringLiteral("❌ Shell plugin deletion also failed:"), failure));
        co_return false;
    }
    if (output->code == 0) {
        logInfo(QStringLiteral("✅ Vault deleted successfully with shell plugin"));
        co_return true;
    }
    // A program ended by a signal has no exit code at all.
    const QString code = output->code ? QString::number(*output->code) : QStringLiteral("null");
    logWarning(withError(QStringLiteral("❌ Shell deletion failed with code:"), code));
    logWarning(withError(QStringLiteral("stderr:"), QString::fromLocal8Bit(output->stderrBytes)));
    co_return false;
}

QCoro::Task<OpenedVault> recover(const State &state) {
    logWarning(QStringLiteral("⚠️  Vault is corrupted. Attempting auto-recovery..."));
    state->cached.reset();

    // The unreadable file may still hold the keys (another salt or pass phrase restored
    // later): its bytes are kept before anything removes it, or nothing is removed.
    QString keepFailure;
    try {
        QString path = state->vaultPath;
        const QString copy = co_await state->services.vault().keepUnreadableCopy(std::move(path));
        if (!copy.isEmpty()) {
            state->keptCopy = copy;
            logWarning(QStringLiteral("The unreadable vault was kept as ") + copy);
        }
    } catch (const std::exception &error) {
        keepFailure = messageOf(error);
    }
    if (!keepFailure.isEmpty()) {
        logWarning(withError(QStringLiteral("❌ Could not keep a copy of the vault:"), keepFailure));
        throw Error(keepFailure);
    }

    bool deleted = false;
    const std::optional<QString> fileSystemFailure = co_await deleteWithFileSystem(state);
    if (!fileSystemFailure) {
        deleted = true;
    } else {
        logWarning(
            withError(QStringLiteral("⚠️  fs plugin deletion failed:"), *fileSystemFailure));
        deleted = co_await deleteWithShell(state);
    }
    if (!deleted)
        throw Error(manualRecoveryMessage(state->vaultPath));

    logInfo(QStringLiteral("Step 3: Creating fresh vault..."));
    std::optional<OpenedVault> fresh;
    QString failure;
    try {
        fresh = co_await openFresh(state);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!fresh) {
        logWarning(withError(QStringLiteral("❌ Failed to create fresh vault:"), failure));
        throw Error(QStringLiteral("Failed to create fresh vault after deletion.\nError: %1\n"
                                   "Please restart the application.")
                        .arg(failure));
    }
    logInfo(QStringLiteral("✅ Fresh vault created successfully"));
    logWarning(
        QStringLiteral("⚠️  Previous API keys were lost. Please re-enter your API keys."));
    state->cached = *fresh;
    state->doesNotOpen = false;
    co_return *fresh;
}

VaultUnlock unlockerFor(const State &state) {
    return VaultUnlock(state->services, state->dataDir, state->vaultPath, state->fixedPassPhrase);
}

// Loads the client of the open vault, or creates it (not saved: the file appears with the
// first keys), and caches the result.
QCoro::Task<OpenedVault> openClient(const State &state) {
    VaultService &vault = state->services.vault();
    bool loaded = false;
    try {
        QString path = state->vaultPath;
        QByteArray client = KeyVault::kClientName;
        co_await vault.loadClient(std::move(path), std::move(client));
        loaded = true;
        logInfo(QStringLiteral("Client loaded"));
    } catch (const std::exception &) {
    }
    if (!loaded) {
        logInfo(QStringLiteral("Creating new client"));
        QString path = state->vaultPath;
        QByteArray client = KeyVault::kClientName;
        co_await vault.createClient(std::move(path), std::move(client));
    }
    OpenedVault opened{&vault, state->vaultPath, KeyVault::kClientName};
    state->cached = opened;
    state->locked = false;
    state->doesNotOpen = false;
    co_return opened;
}

// `mayReplace`: a write needs a vault, and may replace one that does not open (its bytes are
// kept). A read never does: the vault may be another pass-phrase source's, with keys.
QCoro::Task<OpenedVault> initVault(const State &state, bool mayReplace) {
    logInfo(QStringLiteral("App data directory: ") + state->dataDir);
    logInfo(QStringLiteral("Vault path: ") + state->vaultPath);

    VaultUnlock unlocker = unlockerFor(state);
    std::optional<VaultUnlock::Outcome> unlocked;
    QString failure;
    try {
        unlocked = co_await unlocker.unlock();
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!unlocked) {
        // A locked vault is left exactly as it is: no recovery may touch it.
        state->locked = failure == VaultUnlock::lockedMessage();
        logWarning(withError(QStringLiteral("Failed to initialize:"), failure));
        throw Error(failure);
    }
    state->passPhrase = unlocked->passPhrase;
    state->secretPending = unlocked->secretPending;
    state->keyringSealed =
        unlocked->source == VaultUnlock::Source::keyring && !unlocked->secretPending;

    try {
        VaultService &vault = state->services.vault();
        logInfo(QStringLiteral("Initializing vault at: ") + state->vaultPath);
        if (!unlocked->opened) {
            QString path = state->vaultPath;
            QByteArray passPhrase = state->passPhrase;
            co_await vault.open(std::move(path), std::move(passPhrase));
        }
        if (state->keyringSealed) {
            // A file of an earlier release learns it at its next save.
            QString path = state->vaultPath;
            co_await vault.setSealedByKeyring(std::move(path), true);
        }
        logInfo(QStringLiteral("Vault loaded successfully"));
        co_return co_await openClient(state);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }

    logWarning(withError(QStringLiteral("Failed to initialize:"), failure));
    if (!isCorruption(failure))
        throw Error(failure);
    if (unlocked->source == VaultUnlock::Source::keyring &&
        co_await unlocker.finishInterruptedMove(state->passPhrase))
        co_return co_await openClient(state);
    const bool needsKeyring = co_await unlocker.needsKeyring();
    if (needsKeyring) {
        // Sealed by a keyring secret that this pass phrase is not: waiting for the right
        // secret keeps the keys, replacing the file would lose them.
        logWarning(QStringLiteral("The vault is sealed with a desktop keyring secret that was "
                                  "not given; it is left as it is"));
        state->locked = true;
        throw Error(VaultUnlock::lockedMessage());
    }
    if (!mayReplace) {
        state->doesNotOpen = true;
        logWarning(QStringLiteral("The vault does not open with this pass phrase; it is left as "
                                  "it is"));
        throw Error(KeyVault::doesNotOpenMessage());
    }
    co_return co_await recover(state);
}

QCoro::Task<QString> startNewVault(const State &state) {
    logInfo(QStringLiteral("Starting a new vault at the user's request"));
    state->cached.reset();
    state->initialization.reset();
    QString path = state->vaultPath;
    const QString aside = co_await state->services.vault().setAside(std::move(path));
    if (!aside.isEmpty())
        logInfo(QStringLiteral("The old vault was set aside as ") + aside);
    VaultUnlock unlocker = unlockerFor(state);
    const VaultUnlock::Outcome fresh = co_await unlocker.freshPassPhrase();
    state->passPhrase = fresh.passPhrase;
    state->keyringSealed = fresh.source == VaultUnlock::Source::keyring;
    const OpenedVault opened = co_await openFresh(state);
    logInfo(QStringLiteral("✅ Fresh vault created successfully"));
    state->cached = opened;
    state->locked = false;
    state->doesNotOpen = false;
    co_return aside;
}

QCoro::Task<QString> restoreKeptCopy(const State &state) {
    QString path = state->vaultPath;
    const QStringList copies = co_await state->services.vault().keptCopies(std::move(path));
    if (copies.isEmpty())
        throw Error(QStringLiteral("there is no set-aside vault to restore"));
    const QString copy = copies.first();
    logInfo(QStringLiteral("Restoring the set-aside vault ") + copy);
    state->cached.reset();
    state->initialization.reset();
    path = state->vaultPath;
    QString from = copy;
    const QString aside =
        co_await state->services.vault().restoreKeptCopy(std::move(path), std::move(from));
    if (!aside.isEmpty())
        logInfo(QStringLiteral("The vault it replaced was set aside as ") + aside);
    state->keptCopy.clear();
    co_return copy;
}

// Runs one initialisation to its end and hands the outcome to everyone waiting for it.
QCoro::Task<> runInitialization(State state,
                                std::shared_ptr<KeyVaultInitialization> initialization) {
    std::optional<OpenedVault> opened;
    QString failure;
    try {
        opened = co_await initVault(state, false);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (opened)
        initialization->succeed(*opened);
    else
        initialization->fail(failure);
}

std::shared_ptr<KeyVaultInitialization> startInitialization(const State &state) {
    auto initialization = std::make_shared<KeyVaultInitialization>();
    // Remembered before it runs: an attempt that ends at once must still be the shared one.
    state->initialization = initialization;
    runInitialization(state, initialization);
    return initialization;
}

QCoro::Task<OpenedVault> getVault(const State &state) {
    // Through a const reference: QCoro's co_return moves from a non-const lvalue.
    if (state->cached) {
        const OpenedVault &cached = *state->cached;
        co_return cached;
    }
    std::shared_ptr<KeyVaultInitialization> initialization = state->initialization;
    if (!initialization)
        initialization = startInitialization(state);
    co_return co_await KeyVaultInitialization::wait(std::move(initialization));
}

// Forgets a failed eager attempt, unless something has replaced it meanwhile.
QCoro::Task<> watchEager(State state, std::shared_ptr<KeyVaultInitialization> initialization) {
    QString failure;
    try {
        std::shared_ptr<KeyVaultInitialization> attempt = initialization;
        co_await KeyVaultInitialization::wait(std::move(attempt));
        co_return;
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    logWarning(withError(QStringLiteral("Eager initialization failed:"), failure));
    if (state->initialization == initialization)
        state->initialization.reset();
}

QCoro::Task<QString> readKey(OpenedVault vault, ProviderId provider) {
    try {
        QString path = vault.path;
        QByteArray client = vault.client;
        QByteArray key = KeyVault::recordKey(provider);
        const std::optional<QByteArray> bytes =
            co_await vault.service->readRecord(std::move(path), std::move(client), std::move(key));
        if (!bytes || bytes->isEmpty())
            co_return QString();
        co_return QString::fromUtf8(*bytes);
    } catch (const std::exception &) {
        // One unreadable record costs only its own key.
    }
    co_return QString();
}

QCoro::Task<ApiKeys> getAllApiKeys(const State &state) {
    std::optional<OpenedVault> vault;
    QString failure;
    try {
        vault = co_await getVault(state);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!vault) {
        logWarning(withError(QStringLiteral("Failed to get all API keys:"), failure));
        co_return ApiKeys{};
    }

    const QList<ProviderId> providers = keyedProviderIds();
    // Started together; each runs until its first suspension before the next begins.
    std::vector<QCoro::Task<QString>> reads;
    reads.reserve(static_cast<std::size_t>(providers.size()));
    for (const ProviderId provider : providers)
        reads.push_back(readKey(*vault, provider));
    ApiKeys keys;
    for (qsizetype i = 0; i < providers.size(); ++i) {
        const QString key = co_await std::move(reads[static_cast<std::size_t>(i)]);
        keys.setKey(providers[i], key);
    }
    co_return keys;
}

// The vault for a write: a vault that does not open with this pass phrase is replaced now.
QCoro::Task<OpenedVault> getVaultForWriting(const State &state) {
    QString failure;
    try {
        co_return co_await getVault(state);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!state->doesNotOpen)
        throw Error(failure);
    state->initialization.reset();
    co_return co_await recover(state);
}

// False only when the file is known to be missing: a look the file-system scope refuses
// leaves the save to go on as before.
QCoro::Task<bool> vaultFileMayExist(const State &state) {
    QString path = state->vaultPath;
    try {
        co_return co_await state->services.fileSystem().exists(std::move(path));
    } catch (const std::exception &) {
        co_return true;
    }
}

bool holdsNoKey(const ApiKeys &keys) {
    const QList<ProviderId> providers = keyedProviderIds();
    return std::all_of(providers.begin(), providers.end(),
                       [&keys](ProviderId provider) { return keys.key(provider).isEmpty(); });
}

QCoro::Task<> saveApiKeys(const State &state, ApiKeys keys, QList<ProviderId> providers) {
    logInfo(QStringLiteral("Saving all API keys"));
    QString failure;
    try {
        // Nothing to seal: no file, and no keyring secret asked for (a prompt at every start
        // for someone who only uses a local model).
        const bool noKey = holdsNoKey(keys);
        if (noKey && !co_await vaultFileMayExist(state)) {
            logInfo(QStringLiteral("No API key to save: the vault file is not written"));
            co_return;
        }
        const OpenedVault vault = co_await getVaultForWriting(state);
        if (state->secretPending && !noKey) {
            state->secretPending = false;
            VaultUnlock unlocker = unlockerFor(state);
            if (co_await unlocker.sealWithNewSecret()) {
                state->keyringSealed = true;
                logInfo(QStringLiteral("The vault is sealed with the new keyring secret"));
            }
        }
        for (const ProviderId provider : keyedProviderIds()) {
            if (!providers.contains(provider))
                continue;
            QString path = vault.path;
            QByteArray client = vault.client;
            QByteArray key = KeyVault::recordKey(provider);
            QByteArray value = keys.key(provider).toUtf8();
            co_await vault.service->writeRecord(std::move(path), std::move(client), std::move(key),
                                                std::move(value));
            logInfo(QStringLiteral("Inserted key for provider: ") + providerIdToString(provider));
        }

        QString saveFailure;
        bool saved = false;
        try {
            QString path = vault.path;
            co_await vault.service->save(std::move(path));
            saved = true;
        } catch (const std::exception &error) {
            saveFailure = messageOf(error);
        }
        if (!saved) {
            logWarning(withError(QStringLiteral("Failed to save vault to disk:"), saveFailure));
            // The service still holds the unsaved records; reopening replaces them with disk's.
            state->cached.reset();
            state->initialization.reset();
            // Another process holding the vault is worth naming: trying again soon may help.
            if (saveFailure == VaultDiskIo::busyMessage())
                throw Error(saveFailure);
            throw Error(QStringLiteral("Failed to save API keys. Please try again."));
        }
        logInfo(QStringLiteral("All API keys saved successfully"));
        co_return;
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    logWarning(withError(QStringLiteral("Failed to save all API keys:"), failure));
    throw Error(failure);
}

} // namespace

KeyVault::KeyVault(HostServices &services, const DataPaths &paths)
    : m_state(std::make_shared<KeyVaultState>(KeyVaultState{services,
                                                            paths.dataDir(),
                                                            paths.vaultFile(),
                                                            std::nullopt,
                                                            {},
                                                            false,
                                                            false,
                                                            false,
                                                            false,
                                                            {},
                                                            {},
                                                            {}})) {}

KeyVault::KeyVault(HostServices &services, const DataPaths &paths, QByteArray passPhrase)
    : m_state(std::make_shared<KeyVaultState>(KeyVaultState{services,
                                                            paths.dataDir(),
                                                            paths.vaultFile(),
                                                            std::move(passPhrase),
                                                            {},
                                                            false,
                                                            false,
                                                            false,
                                                            false,
                                                            {},
                                                            {},
                                                            {}})) {}

bool KeyVault::isLocked() const {
    return m_state->locked;
}

QString KeyVault::lockedMessage() {
    return VaultUnlock::lockedMessage();
}

QString KeyVault::keptCopy() const {
    return m_state->keptCopy;
}

bool KeyVault::doesNotOpen() const {
    return m_state->doesNotOpen;
}

QString KeyVault::doesNotOpenMessage() {
    return QStringLiteral("the key vault does not open with this pass phrase; nothing was "
                          "changed");
}

KeyVault::~KeyVault() = default;

QByteArray KeyVault::recordKey(ProviderId provider) {
    return QByteArrayLiteral("api_key_") + providerIdToString(provider).toUtf8();
}

void KeyVault::startEagerInitialization() {
    if (m_state->cached || m_state->initialization)
        return;
    logInfo(QStringLiteral("Starting eager initialization..."));
    std::shared_ptr<KeyVaultInitialization> initialization = startInitialization(m_state);
    watchEager(m_state, std::move(initialization));
}

// Each call keeps its own reference to the state: the task may outlive this object.

QCoro::Task<OpenedVault> KeyVault::getVault() {
    const State state = m_state;
    co_return co_await quilltide::getVault(state);
}

QCoro::Task<OpenedVault> KeyVault::initVault() {
    const State state = m_state;
    co_return co_await quilltide::initVault(state, false);
}

QCoro::Task<QStringList> KeyVault::keptCopies() {
    const State state = m_state;
    QString path = state->vaultPath;
    co_return co_await state->services.vault().keptCopies(std::move(path));
}

QCoro::Task<QString> KeyVault::restoreKeptCopy() {
    const State state = m_state;
    co_return co_await quilltide::restoreKeptCopy(state);
}

QCoro::Task<ApiKeys> KeyVault::getAllApiKeys() {
    const State state = m_state;
    co_return co_await quilltide::getAllApiKeys(state);
}

QCoro::Task<QString> KeyVault::startNewVault() {
    const State state = m_state;
    co_return co_await quilltide::startNewVault(state);
}

QCoro::Task<> KeyVault::saveAllApiKeys(ApiKeys keys) {
    const State state = m_state;
    co_await quilltide::saveApiKeys(state, std::move(keys), keyedProviderIds());
}

QCoro::Task<> KeyVault::saveApiKeys(ApiKeys keys, QList<ProviderId> providers) {
    const State state = m_state;
    co_await quilltide::saveApiKeys(state, std::move(keys), std::move(providers));
}

} // namespace quilltide

/*
 * Keeps a random secret for each data folder in the desktop keyring and reads it back. Both public
 * calls copy the folder into a job and hand it to a one-thread pool, where the blocking libsecret
 * call runs. Each job first checks that a session bus is configured, then that the library loads,
 * and only then touches the keyring. Lookups report what went wrong as an outcome, while storing
 * throws Error.
 */
#include "host/keyring/libsecretstore.h"

#include "host/appidentity.h"
#include "host/error.h"
#include "host/keyring/libsecretlibrary.h"
#include "host/vault/sodiumlibrary.h"
#include "host/workerjob.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <sodium.h>

#include <memory>

namespace quilltide {

namespace {

constexpr int kSecretBytes = 32;

// Static because libsecret gets its address. The value-initialised struct leaves a null attribute
// name after "vault", which ends the list. The schema name takes part in matching, so changing it
// would hide items stored before.
const SecretSchema &vaultSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "com.quilltide.des";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"vault", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

struct ErrorDeleter {
    // get() cannot be null here: an error exists only after a call through the loaded library, and
    // unique_ptr skips the deleter for a null pointer.
    void operator()(GError *error) const { LibsecretLibrary::get()->errorFree(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;

// No Secret Service on the bus, or no bus to reach: the built-in pass phrase then serves.
bool meansUnavailable(const LibsecretLibrary &library, const GError *error) {
    if (error->domain == library.ioErrorQuark())
        return true; // the bus socket cannot be reached
    if (library.dbusErrorIsRemoteError(error)) {
        // The remote name is a newly allocated string, so it is copied into a QByteArray and
        // released with GLib's own free.
        char *remote = library.dbusErrorGetRemoteError(error);
        const QByteArray name(remote);
        library.free(remote);
        return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
               name == "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" ||
               name == "org.freedesktop.DBus.Error.Spawn.ChildExited";
    }
    // The same conditions can also arrive as a plain GDBus error code without a remote name.
    return error->domain == library.dbusErrorQuark() &&
           (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
            error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

QString messageOf(const GError *error) {
    return QString::fromUtf8(error->message);
}

// The folder as the keyring knows it: its canonical path, so that a symlinked path to the
// same folder finds the same secret.
QString canonicalFolder(const QString &dataDir) {
    // canonicalFilePath is empty for a folder that does not exist, so the given path then serves
    // as the key.
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    return canonical.isEmpty() ? dataDir : canonical;
}

SecretStoreService::Lookup lookUpFolder(const QString &dataDir) {
    using Outcome = SecretStoreService::Lookup::Outcome;
    if (!LibsecretStore::sessionBusConfigured())
        return {Outcome::unavailable, {}, QStringLiteral("no session bus")};
    const LibsecretLibrary *library = LibsecretLibrary::get();
    if (!library)
        return {Outcome::unavailable, {}, QStringLiteral("libsecret-1 is not installed")};
    GError *raw = nullptr;
    const QByteArray folder = dataDir.toUtf8();
    gchar *secret = library->passwordLookupSync(&vaultSchema(), nullptr, &raw, "vault",
                                                folder.constData(), nullptr);
    // Takes ownership straight after the call, so the error is freed on each return below.
    const ErrorPointer error(raw);
    if (error) {
        if (meansUnavailable(*library, error.get()))
            return {Outcome::unavailable, {}, messageOf(error.get())};
        // Errors outside the unavailable set mean that a keyring is there but did not hand over
        // the secret; the two outcomes must stay distinct.
        return {Outcome::refused, {}, messageOf(error.get())};
    }
    // No error and no secret means that the search ran and matched nothing.
    if (secret == nullptr)
        return {Outcome::missing, {}, {}};
    SecretStoreService::Lookup found{Outcome::found, QByteArray(secret), {}};
    library->passwordFree(secret); // wipes the keyring's copy
    return found;
}

// The second lookup follows only a missing outcome. A refused or unavailable answer is returned at
// once.
SecretStoreService::Lookup lookUp(const QString &dataDir) {
    const QString canonical = canonicalFolder(dataDir);
    SecretStoreService::Lookup found = lookUpFolder(canonical);
    // A secret stored under the path as it was given, before paths were made canonical.
    if (found.outcome == SecretStoreService::Lookup::Outcome::missing && canonical != dataDir)
        found = lookUpFolder(dataDir);
    return found;
}

// Stores under the canonical path alone, which is the one lookUp tries first.
QByteArray storeNewSecret(const QString &givenDir) {
    const QString dataDir = canonicalFolder(givenDir);
    if (!LibsecretStore::sessionBusConfigured())
        throw Error(QStringLiteral("no session bus"));
    const LibsecretLibrary *library = LibsecretLibrary::get();
    if (!library)
        throw Error(QStringLiteral("libsecret-1 is not installed"));
    // libsodium has to be initialised before its random generator is used.
    SodiumLibrary::ensureInitialized();
    unsigned char random[kSecretBytes];
    randombytes_buf(random, sizeof random);
    // Base64 keeps the secret free of zero bytes, which would cut short the C string passed to
    // libsecret. The 32 random bytes become 44 characters.
    QByteArray secret = QByteArray(reinterpret_cast<const char *>(random), kSecretBytes).toBase64();
    sodium_memzero(random, sizeof random);

    const QByteArray folder = dataDir.toUtf8();
    const QByteArray label =
        QStringLiteral("%1 key vault (%2)").arg(identity::productName(), dataDir).toUtf8();
    GError *raw = nullptr;
    // The attribute name and value must match those of the lookup, and the closing nullptr ends
    // the variable argument list.
    const gboolean stored = library->passwordStoreSync(
        &vaultSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
        &raw, "vault", folder.constData(), nullptr);
    const ErrorPointer error(raw);
    if (!stored) {
        // The secret was not stored and is of no use, so it is wiped before the exception leaves.
        sodium_memzero(secret.data(), static_cast<size_t>(secret.size()));
        throw Error(error ? messageOf(error.get())
                          : QStringLiteral("the keyring did not store the secret"));
    }
    return secret;
}

} // namespace

LibsecretStore::LibsecretStore() {
    m_pool.setMaxThreadCount(1);
}

LibsecretStore::~LibsecretStore() {
    // Can block while a keyring prompt is open, as the calls are given no cancellable.
    m_pool.waitForDone();
}

bool LibsecretStore::sessionBusConfigured() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Without the address variable, a socket in the runtime folder counts too:
    // XDG_RUNTIME_DIR=/run/user/1000 leads to a check for /run/user/1000/bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// Each job is a named local before it is handed to runOnWorker: GCC 12 destroys temporaries
// with non-trivial captures twice when they appear inside a co_await expression.

QCoro::Task<SecretStoreService::Lookup> LibsecretStore::read(QString dataDir) {
    auto job = [dataDir]() {
        return lookUp(dataDir);
    };
    // An Error from the job becomes a refused outcome, so callers of read handle it like the
    // others. createSecret has no such catch and passes it on.
    try {
        co_return co_await runOnWorker(&m_pool, std::move(job));
    } catch (const Error &error) {
        co_return Lookup{Lookup::Outcome::refused, {}, error.message()};
    }
}

QCoro::Task<QByteArray> LibsecretStore::createSecret(QString dataDir) {
    auto job = [dataDir]() {
        return storeNewSecret(dataDir);
    };
    co_return co_await runOnWorker(&m_pool, std::move(job));
}

} // namespace quilltide

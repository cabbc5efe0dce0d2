#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

// The encrypted key vault: files of records grouped by client, each opened with a pass phrase
// whose key is derived with Argon2 and the salt file given when the service was created.
// Every operation names the vault file it works on; a vault must be opened before use.
class VaultService {
public:
    virtual ~VaultService() = default;

    // Opens the vault at `path`, replacing any copy of it already open. A file that does not
    // exist gives an empty vault, and nothing is written until save(). Fails with a message
    // containing "BadFileKey" when the key does not open the file (another pass phrase or
    // salt, altered bytes) and "failed to decode/decrypt" when the file is not a vault this
    // build can read; any other failure (salt file, disk, a vault of a newer format version)
    // carries neither text. A vault file without its salt file fails as a wrong key would.
    virtual QCoro::Task<> open(QString path, QByteArray passPhrase) = 0;
    // Fails when the client does not exist.
    virtual QCoro::Task<> loadClient(QString path, QByteArray client) = 0;
    // Fails when the client exists already.
    virtual QCoro::Task<> createClient(QString path, QByteArray client) = 0;
    // nullopt when the record does not exist.
    virtual QCoro::Task<std::optional<QByteArray>> readRecord(QString path, QByteArray client,
                                                              QByteArray key) = 0;
    // Records never expire.
    virtual QCoro::Task<> writeRecord(QString path, QByteArray client, QByteArray key,
                                      QByteArray value) = 0;
    // Encrypts the whole vault and replaces its file atomically. Saves of several processes
    // take turns, and each keeps the records the others saved meanwhile: only the records this
    // process changed since it opened the vault replace those on disk.
    virtual QCoro::Task<> save(QString path) = 0;
    // Keeps the file's bytes under "<path>.corrupt-<ms>" (mode 0600) before a recovery
    // replaces it. Older copies are pruned only when they are too small to hold a record, so
    // a vault with keys is never pushed out by empty ones; the same bytes are kept once.
    // Answers the copy's path, or an empty text when there is no file.
    virtual QCoro::Task<QString> keepUnreadableCopy(QString path) = 0;
    // Seals the open vault's file with a key from `passPhrase` (same salt, same records). The
    // old file is first kept as `keepAs` (mode 0600); the new one replaces the vault atomically
    // and is read back with the new key, and only then is `keepAs` removed. On any failure the
    // old file is back at `path` and the vault stays open with its old key. Without a file,
    // only the key of the open vault changes.
    virtual QCoro::Task<> reseal(QString path, QByteArray passPhrase, QString keepAs) = 0;
    // Whether the file at `path` records that a secret of the desktop keyring seals it; false
    // without a file or a readable header. Needs no pass phrase.
    virtual QCoro::Task<bool> isSealedByKeyring(QString) { co_return false; }
    // Records whether the open vault's pass phrase is the desktop keyring's secret; its next
    // save() or reseal() writes that into the file.
    virtual QCoro::Task<> setSealedByKeyring(QString, bool) { co_return; }
    // Renames the vault's file to "<path>.set-aside-<ms>" (kept, never pruned) and forgets
    // the open copy. Answers the new path, or an empty text when there is no file.
    virtual QCoro::Task<QString> setAside(QString path) = 0;
    // The kept (corrupt and set-aside) copies beside `path` that may hold records, newest
    // first.
    virtual QCoro::Task<QStringList> keptCopies(QString path) = 0;
    // Puts `copy` (one of keptCopies()) back at `path`; the file there is set aside first,
    // never removed. Forgets the open copy. Answers where the replaced file went, empty when
    // there was none.
    virtual QCoro::Task<QString> restoreKeptCopy(QString path, QString copy) = 0;
};

} // namespace quilltide

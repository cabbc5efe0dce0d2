#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

// The encrypted key vault: a file of records grouped by client, opened with a pass phrase
// whose key is derived with Argon2 and the salt file given when the service was created.
class VaultService {
public:
    virtual ~VaultService() = default;

    // Opens (or starts empty, when the file does not exist) the vault at `path`.
    virtual QCoro::Task<> open(QString path, QByteArray passPhrase) = 0;
    // Fails when the client does not exist.
    virtual QCoro::Task<> loadClient(QByteArray client) = 0;
    virtual QCoro::Task<> createClient(QByteArray client) = 0;
    // nullopt when the record does not exist.
    virtual QCoro::Task<std::optional<QByteArray>> readRecord(QByteArray client,
                                                              QByteArray key) = 0;
    virtual QCoro::Task<> writeRecord(QByteArray client, QByteArray key, QByteArray value) = 0;
    // Encrypts and writes the whole vault to its file.
    virtual QCoro::Task<> save() = 0;
};

} // namespace quilltide

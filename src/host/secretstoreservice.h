#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// The desktop keyring's place for the vault's pass phrase: one secret per data folder, kept
// by the session's Secret Service. Secrets never reach the log.
class SecretStoreService {
public:
    struct Lookup {
        enum class Outcome {
            found,       // `secret` holds it
            missing,     // the keyring answered and holds no secret for this folder
            unavailable, // the session offers no Secret Service at all
            refused,     // the keyring is there but did not give the secret (locked, dismissed)
        };
        Outcome outcome = Outcome::unavailable;
        QByteArray secret;
        // Why the keyring is unavailable or refused; never the secret.
        QString reason;
    };

    virtual ~SecretStoreService() = default;

    // Never fails: every outcome is an answer.
    virtual QCoro::Task<Lookup> read(QString dataDir) = 0;
    // Makes a new random secret for `dataDir`, replacing any it had, and answers it. Fails
    // with Error when the keyring does not take it.
    virtual QCoro::Task<QByteArray> createSecret(QString dataDir) = 0;
};

} // namespace quilltide

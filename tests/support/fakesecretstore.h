#pragma once

#include "host/error.h"
#include "host/secretstoreservice.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace quilltide::test {

// A keyring in memory: one secret per data folder, with switches for a session without a
// Secret Service and for a keyring that refuses to give or take secrets.
class FakeSecretStore final : public SecretStoreService {
public:
    QMap<QString, QByteArray> secrets;
    bool unavailable = false;
    bool refuseRead = false;
    bool refuseCreate = false;
    QStringList calls;

    QCoro::Task<Lookup> read(QString dataDir) override {
        calls << QStringLiteral("read");
        if (unavailable)
            co_return Lookup{Lookup::Outcome::unavailable, {}, QStringLiteral("no bus")};
        if (refuseRead)
            co_return Lookup{Lookup::Outcome::refused, {}, QStringLiteral("prompt dismissed")};
        if (!secrets.contains(dataDir))
            co_return Lookup{Lookup::Outcome::missing, {}, {}};
        co_return Lookup{Lookup::Outcome::found, secrets.value(dataDir), {}};
    }

    QCoro::Task<QByteArray> createSecret(QString dataDir) override {
        calls << QStringLiteral("create");
        if (unavailable || refuseCreate)
            throw Error(QStringLiteral("the keyring did not store the secret"));
        const QByteArray secret = QByteArrayLiteral("fake-keyring-secret-") +
                                  QByteArray::number(++m_made) + QByteArrayLiteral("-Zq9");
        secrets.insert(dataDir, secret);
        co_return secret;
    }

private:
    int m_made = 0;
};

} // namespace quilltide::test

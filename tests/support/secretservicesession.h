#pragma once

#include "privatesessionbus.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quilltide::test {

// A private session bus (PrivateSessionBus) for tests that run processes against it,
// optionally with a real Secret Service: GNOME Keyring started in a temporary home with its login
// keyring unlocked from a known password, so no prompt ever appears and the user's own keyring is
// never touched. The test's processes see it through environment(); the daemons stop when this is
// destroyed.
class SecretServiceSession final {
public:
    enum class Keyring { none, gnomeKeyring };

    explicit SecretServiceSession(Keyring keyring);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession &) = delete;
    SecretServiceSession &operator=(const SecretServiceSession &) = delete;

    // Empty when everything came up; otherwise why not (for QSKIP).
    const QString &problem() const { return m_problem; }
    // The system environment with DBUS_SESSION_BUS_ADDRESS naming this bus.
    QProcessEnvironment environment() const;

    // The keyring's secret for a data folder ("com.quilltide.des", `vault` = the folder),
    // read with secret-tool; nullopt when there is none.
    std::optional<QByteArray> storedSecret(const QString &dataDir) const;
    // Removes that secret from the keyring; false when secret-tool failed.
    bool forgetSecret(const QString &dataDir) const;
    // Stores `secret` for the folder exactly as `dataDir` spells it, as an older release did.
    bool storeSecret(const QString &dataDir, const QByteArray &secret) const;

private:
    bool startKeyring();
    bool waitForName(const QString &name);
    QProcess *secretTool(const QStringList &arguments, const QByteArray &input = {}) const;

    PrivateSessionBus m_bus;
    QTemporaryDir m_root;
    QString m_problem;
    std::unique_ptr<QProcess> m_keyring;
};

} // namespace quilltide::test

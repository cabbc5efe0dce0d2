#pragma once

#include "host/instance/instancelistener.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;
class QLockFile;

namespace quilltide {

// One running window per data folder. The first start holds a lock file and listens on a
// local socket in a folder only this user can enter (see InstanceFolder); a later start hands
// its request to it and ends instead of opening the same data a second time.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Request { Activate, Capture };
    enum class Claim {
        Primary,     // this process is the instance now and listens for requests
        Delivered,   // another instance runs and took the request
        Unreachable, // another instance holds the lock but did not answer
        Refused      // the lock or socket is not this user's; problem() says which
    };

    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // `activationToken`: the launcher's token for coming forward, handed to the running window.
    Claim claim(Request request, const QString &activationToken = {});
    // This process's own launcher token (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID).
    static QString launcherToken();
    // Gives the claim up (socket and lock), so that a successor can take it.
    void release();
    // The socket's path.
    const QString &socketPath() const { return m_socketPath; }
    // Why the claim was refused.
    const QString &problem() const { return m_problem; }
    // Before claim(): how patient the listener is with its clients.
    void setConnectionLimits(InstanceListener::Limits limits) { m_limits = limits; }

Q_SIGNALS:
    // `activationToken` is empty when the later start had none.
    void requested(quilltide::SingleInstance::Request request, const QString &activationToken);

private:
    // Without a socket the lock still keeps this the only instance; later starts then fail.
    void listen();
    bool deliver(Request request, const QString &activationToken) const;
    void serve(QLocalSocket *socket);

    QString m_socketPath;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    InstanceListener::Limits m_limits;
    InstanceListener *m_server = nullptr;
};

} // namespace quilltide

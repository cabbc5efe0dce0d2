#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace quilltide {

// One running window per data folder. The first start holds a lock file and listens on a
// local socket in the user's private runtime folder; a later start hands its request to it
// and ends instead of opening the same data a second time.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Request { Activate, Capture };
    enum class Claim {
        Primary,    // this process is the instance now and listens for requests
        Delivered,  // another instance runs and took the request
        Unreachable // another instance holds the lock but did not answer
    };

    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim(Request request);
    // The socket's path.
    const QString &socketPath() const { return m_socketPath; }

Q_SIGNALS:
    void requested(quilltide::SingleInstance::Request request);

private:
    // Without a socket the lock still keeps this the only instance; later starts then fail.
    void listen();
    bool deliver(Request request) const;
    void serveNextConnection();

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace quilltide

#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace quilltide {

// A local socket server that stays up whatever its clients do: a connection gets a few
// seconds to say what it wants, only so many are served at once (the rest are closed at
// once), and running out of file descriptors pauses accepting instead of closing the server,
// as QLocalServer would.
class InstanceListener final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxConnections = 8;
        std::chrono::milliseconds connectionTimeout{5000};
    };

    explicit InstanceListener(Limits limits, QObject *parent = nullptr);
    ~InstanceListener() override;

    // Binds and listens at path, readable and writable by the owner only. False, with
    // errorString(), when it cannot.
    bool listen(const QString &path);
    void close();
    bool isListening() const { return m_fd >= 0; }
    const QString &errorString() const { return m_error; }
    int openConnections() const { return m_open; }

Q_SIGNALS:
    // A new client; the socket belongs to the listener and goes once it disconnects.
    void connected(QLocalSocket *socket);

private:
    void acceptPending();

    Limits m_limits;
    int m_fd = -1;
    int m_open = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resume = nullptr;
};

} // namespace quilltide

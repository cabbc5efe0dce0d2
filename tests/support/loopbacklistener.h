#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

namespace quilltide::test {

// The loopback server's listening socket: plain TCP, or TLS once given a configuration with a
// certificate and key. TLS sockets are handed out at once and encrypt as they go.
class LoopbackListener final : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    void useTls(const QSslConfiguration &configuration) { m_tls = configuration; }
    bool usesTls() const { return m_tls.has_value(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::optional<QSslConfiguration> m_tls;
};

} // namespace quilltide::test

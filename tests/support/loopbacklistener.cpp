/*
 * Wraps an accepted descriptor in a server-side TLS socket once a configuration is set, and
 * otherwise leaves it to QTcpServer.
 */
#include "loopbacklistener.h"

#include <QSslSocket>

namespace quilltide::test {

void LoopbackListener::incomingConnection(qintptr descriptor) {
    if (!m_tls) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The certificate and key must be in place before the handshake starts.
    socket->setSslConfiguration(*m_tls);
    socket->startServerEncryption();
    addPendingConnection(socket);
}

} // namespace quilltide::test

#pragma once

#include "loopbacklistener.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace quilltide::test {

// One piece of a scripted body, written after `delayMs`; a negative delay holds the piece
// back until LoopbackHttpServer::release() is called.
struct ScriptedChunk {
    QByteArray bytes;
    int delayMs = 0;
};

struct ScriptedResponse {
    enum class Framing { Chunked, ContentLength, CloseDelimited };

    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<ScriptedChunk> chunks;
    Framing framing = Framing::Chunked;
    // Close the connection after the headers and this many body bytes, mid-response.
    qsizetype dropAfterBytes = -1;
    // Added to the Content-Length announced (negative: announce fewer bytes than are sent).
    qsizetype declaredLengthExtra = 0;
    // End with an abort after the last piece: no final chunk of chunked framing, no orderly
    // close.
    bool abortAtEnd = false;

    // A response whose body is `body` cut into pieces at the given offsets.
    static ScriptedResponse split(const QByteArray &body, const QList<qsizetype> &cuts,
                                  int delayMs = 0);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// An HTTP/1.1 server on 127.0.0.1 that answers each request with a scripted response, piece
// by piece, so a client can be shown a stream split at any byte. One request per connection.
class LoopbackHttpServer final : public QObject {
    Q_OBJECT
public:
    // Listens on `address` (127.0.0.1 unless a test needs another loopback address).
    explicit LoopbackHttpServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                                QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    // Serves HTTPS from now on with the configuration's certificate (see TestCertificate).
    void useTls(const QSslConfiguration &configuration) { m_server.useTls(configuration); }
    // http://<address>:<port><path>, or https:// once TLS is on
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Responses are used in order; once the queue is empty the responder answers, or 404.
    void enqueue(ScriptedResponse response);
    void setResponder(std::function<ScriptedResponse(const RecordedRequest &)> responder);
    // Lets pieces held back with a negative delay go out. Only streams already waiting at
    // such a piece hear it: wait for heldStreams() first when the timing matters.
    void release();
    int heldStreams() const { return m_held; }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }
    // True once every scripted response so far has been written out completely.
    bool allResponsesFinished() const { return m_pendingResponses == 0; }

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);
    void responseFinished();
    void released();

private:
    void accept();
    void respond(QTcpSocket *socket, const RecordedRequest &request);

    LoopbackListener m_server;
    QString m_host;
    QList<ScriptedResponse> m_queue;
    std::function<ScriptedResponse(const RecordedRequest &)> m_responder;
    QList<RecordedRequest> m_requests;
    QList<std::shared_ptr<std::function<void()>>> m_streams;
    int m_connections = 0;
    int m_pendingResponses = 0;
    int m_held = 0;
};

} // namespace quilltide::test

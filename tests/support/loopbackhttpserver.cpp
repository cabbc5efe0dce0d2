/*
 * Serves scripted HTTP answers, driven by the event loop. accept() gathers the bytes of a
 * connection until parseRequest() finds a whole request, then records it, announces it and passes
 * it to respond(). That picks a script, writes the head and sends the body through a stepper that
 * schedules itself piece by piece. Held pieces wait for the released() signal, and the counters
 * tell a test how far the streams have come.
 */
#include "loopbackhttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace quilltide::test {

// Cuts are offsets into the body, and n cuts give n + 1 pieces: "abcdef" cut at {2, 4} becomes
// "ab", "cd", "ef". A cut that goes backwards or past the end is clamped and yields an empty
// piece, so {4, 2} gives "abcd", "", "ef".
ScriptedResponse ScriptedResponse::split(const QByteArray &body, const QList<qsizetype> &cuts,
                                         int delayMs) {
    ScriptedResponse response;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        cut = std::clamp<qsizetype>(cut, from, body.size());
        response.chunks.append({body.mid(from, cut - from), delayMs});
        from = cut;
    }
    response.chunks.append({body.mid(from), delayMs});
    return response;
}

// The first match wins, and a missing header looks the same as an empty one.
QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// Parses one request from the bytes received so far; false while incomplete.
bool parseRequest(const QByteArray &buffer, RecordedRequest &request) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank-line separator: with headerEnd at 40 and a length of 5, 49 bytes are
    // needed. By now request is partly filled, so a retry must start with a fresh one.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return false;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    return true;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(const QHostAddress &address, QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(address, 0);
    // An IPv6 address needs brackets in a URL, as in [::1], to keep its colons apart from the
    // port's.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        m_host = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    else if (address == QHostAddress(QHostAddress::AnyIPv4))
        m_host = QStringLiteral("127.0.0.1");
    else
        m_host = address.toString();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_server.close();
}

quint16 LoopbackHttpServer::port() const {
    return m_server.serverPort();
}

QUrl LoopbackHttpServer::url(const QString &path) const {
    const QString scheme = m_server.usesTls() ? QStringLiteral("https") : QStringLiteral("http");
    // The path is filled in last, so a percent escape in it is not taken for a placeholder.
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, m_host).arg(port()).arg(path));
}

void LoopbackHttpServer::enqueue(ScriptedResponse response) {
    m_queue.append(std::move(response));
}

void LoopbackHttpServer::setResponder(
    std::function<ScriptedResponse(const RecordedRequest &)> responder) {
    m_responder = std::move(responder);
}

void LoopbackHttpServer::release() {
    Q_EMIT released();
}

void LoopbackHttpServer::accept() {
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            RecordedRequest request;
            // A request may arrive over several reads; each one parses the whole buffer again.
            // Bytes after the answered request are ignored.
            if (*answered || !parseRequest(*buffer, request))
                return;
            *answered = true;
            // Stored before the signal, so a slot already finds it in requests().
            m_requests.append(request);
            Q_EMIT requestReceived(request);
            respond(socket, request);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request) {
    ScriptedResponse response;
    if (!m_queue.isEmpty())
        response = m_queue.takeFirst();
    else if (m_responder)
        response = m_responder(request);
    else
        response = ScriptedResponse{404, "Not Found", {}, {{"no script", 0}}, {}, -1};

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason +
                      "\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.framing == ScriptedResponse::Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (response.framing == ScriptedResponse::Framing::ContentLength) {
        // Pieces of 3 and 4 bytes with an extra of 5 announce 12 while 7 are sent. Close-delimited
        // framing writes neither header, so the closing connection marks the end.
        qsizetype total = 0;
        for (const ScriptedChunk &chunk : response.chunks)
            total += chunk.bytes.size();
        head +=
            "Content-Length: " + QByteArray::number(total + response.declaredLengthExtra) + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    // Pushes the head out now, so a client can see it while the first piece is still waiting.
    socket->flush();

    ++m_pendingResponses;
    struct State {
        ScriptedResponse response;
        qsizetype next = 0;
        qsizetype bodyBytesSent = 0;
    };
    auto state = std::make_shared<State>(State{std::move(response)});
    // Becomes null once the socket is deleted, which the later callbacks check before writing.
    QPointer<QTcpSocket> guarded(socket);
    auto finish = [this, guarded] {
        --m_pendingResponses;
        if (guarded)
            guarded->disconnectFromHost();
        Q_EMIT responseFinished();
    };
    // Writes the next piece after its delay, then schedules the one after it. The server owns
    // each stream's stepper; the callbacks only hold weak references, so nothing outlives it.
    auto step = std::make_shared<std::function<void()>>();
    m_streams.append(step);
    std::weak_ptr<std::function<void()>> weakStep = step;
    auto end = [this, weakStep, finish] {
        // Released later: this may run inside the stepper itself.
        if (auto strong = weakStep.lock())
            QTimer::singleShot(0, this, [this, strong] { m_streams.removeOne(strong); });
        finish();
    };
    *step = [this, state, guarded, end, weakStep] {
        // The client has gone; ending here still lowers the pending count.
        if (!guarded) {
            end();
            return;
        }
        ScriptedResponse &scripted = state->response;
        if (state->next >= scripted.chunks.size()) {
            if (scripted.abortAtEnd) {
                guarded->flush();
                guarded->abort();
                end();
                return;
            }
            // The zero-length chunk that completes a chunked body; the abort above leaves it out.
            if (scripted.framing == ScriptedResponse::Framing::Chunked)
                guarded->write("0\r\n\r\n");
            guarded->flush();
            end();
            return;
        }
        const ScriptedChunk chunk = scripted.chunks.at(state->next++);
        auto writeChunk = [state, guarded, chunk, weakStep, end] {
            // The strong reference keeps the stepper alive while it is called below.
            auto next = weakStep.lock();
            if (!guarded || !next)
                return;
            ScriptedResponse &scripted = state->response;
            QByteArray bytes = chunk.bytes;
            bool drop = false;
            // With a limit of 5 and 3 bytes sent, a 4-byte piece is cut to 2 and the connection
            // aborted. Reaching the limit exactly also aborts, and a limit of 0 does so at the
            // first piece.
            if (scripted.dropAfterBytes >= 0 &&
                state->bodyBytesSent + bytes.size() >= scripted.dropAfterBytes) {
                bytes.truncate(scripted.dropAfterBytes - state->bodyBytesSent);
                drop = true;
            }
            state->bodyBytesSent += bytes.size();
            // An empty piece is not written: as a chunk of size 0 it would end the body early.
            if (!bytes.isEmpty()) {
                if (scripted.framing == ScriptedResponse::Framing::Chunked && !drop)
                    guarded->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
                else
                    guarded->write(bytes);
                guarded->flush();
            }
            if (drop) {
                guarded->abort();
                end();
                return;
            }
            (*next)();
        };
        // The callback disconnects itself before writing, so one release() lets a stream past one
        // held piece; a further held piece connects anew and waits for the next release().
        if (chunk.delayMs < 0) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            ++m_held;
            *connection = connect(this, &LoopbackHttpServer::released, guarded,
                                  [this, connection, writeChunk] {
                                      QObject::disconnect(*connection);
                                      --m_held;
                                      writeChunk();
                                  });
        } else {
            // Even a delay of 0 goes through the event loop, so pieces are written in separate
            // turns.
            QTimer::singleShot(chunk.delayMs, guarded, writeChunk);
        }
    };
    (*step)();
}

} // namespace quilltide::test

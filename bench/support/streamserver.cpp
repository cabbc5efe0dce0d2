/*
 * Builds a scripted event stream of chat completion pieces and serves it from a loopback server in
 * a separate thread. The constructor returns only once the server's address and its thread's CPU
 * clock are known, so callers can then read both without locking. The script is copied into the
 * responder, which gives the same answer to every request.
 */
#include "streamserver.h"

#include <pthread.h>

namespace quilltide::bench {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedChunk;
using test::ScriptedResponse;

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ScriptedResponse pieceStream(int events, bool compact) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    const QByteArray head =
        compact ? QByteArray(R"(data: {"choices":[{"delta":{"content":")")
                : QByteArray(R"(data: {"id":"chatcmpl-bench","object":"chat.completion.chunk",)"
                             R"("created":1700000000,"model":"gpt-4o-mini","choices":[{"index":0,)"
                             R"("delta":{"content":")");
    const QByteArray tail = compact ? QByteArray("\"}}]}\n\n")
                                    : QByteArray(R"("},"finish_reason":null}],"usage":null})"
                                                 "\n\n");
    // The 55 characters repeat every 11 events, and none needs escaping in JSON. The remainder
    // below leaves out the terminating zero.
    static const char words[] = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    QByteArray write;
    for (int i = 0; i < events; ++i) {
        QByteArray piece;
        for (int c = 0; c < kCharsPerEvent; ++c)
            piece += words[(i * kCharsPerEvent + c) % (sizeof(words) - 1)];
        write += head + piece + tail;
        if ((i + 1) % kEventsPerWrite == 0) {
            response.chunks.append({write, 0});
            write.clear();
        }
    }
    // Events that didn't fill a group of 16 are still in `write` and go out with this ending: 20
    // events make one chunk of 16 and a last one with 4, the usage and [DONE].
    write += R"(data: {"id":"chatcmpl-bench","choices":[],"usage":{"prompt_tokens":10,)"
             R"("completion_tokens":40000,"total_tokens":40010}})"
             "\n\ndata: [DONE]\n\n";
    response.chunks.append({write, 0});
    return response;
}

StreamServer::StreamServer(const ScriptedResponse &script) {
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // Runs in the new thread, so the server belongs to it and pthread_self() names it. The thread
    // has to be started first, or this blocking call would wait forever.
    QMetaObject::invokeMethod(
        m_context,
        [this, script] {
            m_server = new LoopbackHttpServer;
            m_server->setResponder([script](const RecordedRequest &) { return script; });
            m_url = m_server->url(QString()).toString();
            pthread_getcpuclockid(pthread_self(), &m_clock);
        },
        Qt::BlockingQueuedConnection);
    for (const ScriptedChunk &chunk : script.chunks)
        m_bodyBytes += chunk.bytes.size();
}

StreamServer::~StreamServer() {
    // The server is deleted in the thread it lives in, and before quit(), because the blocking
    // call needs a running event loop. wait() then keeps the QThread from being destroyed while
    // still running.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_server;
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace quilltide::bench

#pragma once

#include "loopbackhttpserver.h"

#include <QString>
#include <QThread>

#include <time.h>

namespace quilltide::bench {

// Events per network write: a provider's events reach the client a few kilobytes at a time.
constexpr int kEventsPerWrite = 16;
constexpr int kCharsPerEvent = 5;

// The clock's reading in seconds (CLOCK_PROCESS_CPUTIME_ID, a thread's CPU clock...).
double seconds(clockid_t clock);

// A stream of `events` text pieces of five characters, then usage and [DONE]. Full events
// carry the members OpenAI sends with every piece (about 185 bytes each); compact ones only
// the path to the text (about 50 bytes).
quilltide::test::ScriptedResponse pieceStream(int events, bool compact = false);

// A loopback server living in its own thread, so its work can be taken out of the reader's:
// CPU time of the process minus cpuSeconds().
class StreamServer final {
public:
    explicit StreamServer(const quilltide::test::ScriptedResponse &script);
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    QString url() const { return m_url; }
    double cpuSeconds() const { return seconds(m_clock); }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    quilltide::test::LoopbackHttpServer *m_server = nullptr;
    QString m_url;
    clockid_t m_clock{};
    qint64 m_bodyBytes = 0;
};

} // namespace quilltide::bench

// Streams long answers through the real provider client (HTTP from a loopback server in its
// own thread, event parsing, text accumulation, a callback per event) and, as the baseline,
// lets a plain reader take the same bytes from the same server and do nothing with them.
// Reported time is CPU time of the reading side (the process minus the server thread); the
// counters add wall time and the server's own CPU time.
#include "awaittask.h"
#include "loopbackhttpserver.h"
#include "support/streamserver.h"

#include "host/hostservices.h"
#include "host/http/qthttpservice.h"
#include "host/permissions/httpallowlist.h"
#include "providers/completionstreamparser.h"
#include "providers/requestcompletion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>

using namespace quilltide;
using namespace quilltide::test;
using namespace quilltide::bench;

namespace {

// Both live in main(), inside the application's lifetime.
HostServices *g_host = nullptr;
std::map<int, std::unique_ptr<StreamServer>> *g_servers = nullptr;

HostServices &host() {
    return *g_host;
}

StreamServer &serverFor(int events, bool compact) {
    auto &slot = (*g_servers)[events * 2 + (compact ? 1 : 0)];
    if (!slot)
        slot = std::make_unique<StreamServer>(pieceStream(events, compact));
    return *slot;
}

QCoro::Task<qint64> readPlainly(HttpService &http, QString url) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url + QStringLiteral("/chat/completions"));
    request.body = "{}";
    auto response = co_await http.send(std::move(request));
    qint64 bytes = 0;
    while (auto chunk = co_await response->readChunk())
        bytes += chunk->size();
    co_return bytes;
}

template <typename Run> void measure(benchmark::State &state, StreamServer &server, Run run) {
    double wall = 0;
    double serverCpu = 0;
    for (auto _ : state) {
        const double processBefore = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double serverBefore = server.cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        run();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        const double serverSpent = server.cpuSeconds() - serverBefore;
        const double readerSpent = seconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - serverSpent;
        state.SetIterationTime(readerSpent);
        wall += elapsed;
        serverCpu += serverSpent;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall / iterations * 1e3;
    state.counters["server_cpu_ms"] = serverCpu / iterations * 1e3;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * server.bodyBytes());
}

void client(benchmark::State &state) {
    const int events = static_cast<int>(state.range(0));
    StreamServer &server = serverFor(events, state.range(1) != 0);
    CompletionOptions options;
    options.provider = ProviderId::openrouter;
    options.apiKey = QStringLiteral("bench");
    options.model = QStringLiteral("openai/gpt-4o-mini");
    options.systemPrompt = QStringLiteral("system");
    options.openrouterGatewayUrl = server.url();
    qsizetype seen = 0;
    measure(state, server, [&] {
        const CompletionResult result =
            await(requestCompletion(&host(), QStringLiteral("user"), options,
                                    [&seen](const QString &text) { seen = text.size(); }));
        if (result.text.size() != qsizetype(events) * kCharsPerEvent || seen != result.text.size())
            state.SkipWithError("answer incomplete");
    });
}

void plainReader(benchmark::State &state) {
    const int events = static_cast<int>(state.range(0));
    StreamServer &server = serverFor(events, state.range(1) != 0);
    measure(state, server, [&] {
        if (await(readPlainly(host().http(), server.url())) != server.bodyBytes())
            state.SkipWithError("body incomplete");
    });
}

// The event parser alone on the same bytes from memory, 4 KB at a time, by decoding.
void parserOnly(benchmark::State &state) {
    const int events = static_cast<int>(state.range(0));
    QByteArray body;
    for (const ScriptedChunk &chunk : pieceStream(events, state.range(1) != 0).chunks)
        body += chunk.bytes;
    const auto decoding = state.range(2) != 0 ? CompletionStreamParser::Decoding::document
                                              : CompletionStreamParser::Decoding::fields;
    for (auto _ : state) {
        qsizetype seen = 0;
        CompletionStreamParser parser(
            StreamProtocol::chatCompletions, [&seen](const QString &text) { seen = text.size(); },
            decoding);
        for (qsizetype at = 0; at < body.size(); at += 4096)
            parser.feed(
                QByteArrayView(body).sliced(at, std::min<qsizetype>(4096, body.size() - at)));
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

} // namespace

// Arguments: events, compact events (1) or full ones (0).
BENCHMARK(client)
    ->Args({20'000, 0})
    ->Args({40'000, 0})
    ->Args({20'000, 1})
    ->Args({40'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(plainReader)
    ->Args({20'000, 0})
    ->Args({40'000, 0})
    ->Args({20'000, 1})
    ->Args({40'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Third argument: the client's decoding (0) or the whole-document reference (1).
BENCHMARK(parserOnly)
    ->Args({40'000, 0, 0})
    ->Args({40'000, 0, 1})
    ->Args({40'000, 1, 0})
    ->Args({40'000, 1, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    HostServices services;
    services.registerHttp(std::make_unique<QtHttpService>(HttpAllowList::fromBuildConfig()));
    std::map<int, std::unique_ptr<StreamServer>> servers;
    g_host = &services;
    g_servers = &servers;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

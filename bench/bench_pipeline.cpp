// Streams long answers through the whole refinement road (HTTP from a loopback server, event
// parsing, incremental prompt display, storing the chat) with a view that keeps the result
// text, to show that the cost grows linearly with the answer's length.
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/builtintemplates.h"
#include "refine/refinedanswer.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The number of events packed into one body chunk, so 20,000 events make 100 full chunks and the
// client gets many events per read instead of one.
constexpr int kEventsPerChunk = 200;

// The loop adds five characters at a time and may pass the target by up to four, so the final cut
// makes the length exactly `bytes`. The text is plain ASCII, which keeps the character count equal
// to the UTF-8 byte count.
QString answerText(qsizetype bytes) {
    QString text = QStringLiteral("---TITLE---\nBench\n---PROMPT---\n");
    while (text.size() < bytes)
        text += QStringLiteral("word ");
    text.truncate(bytes);
    return text;
}

ScriptedResponse stream(const QString &answer, int events) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    // Integer division fixes the piece size: 100,000 characters over 20,000 events give 5 each.
    // The lower bound of 1 keeps the loop below advancing when there are more events than
    // characters. A remainder yields extra events: 10 characters for 4 events give pieces of 2,
    // hence 5 events.
    const qsizetype piece = std::max<qsizetype>(1, answer.size() / events);
    QByteArray chunk;
    int inChunk = 0;
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        QByteArray content = answer.mid(at, piece).toUtf8();
        chunk += R"(data: {"choices":[{"delta":{"content":")" + content + "\"}}]}\n\n";
        if (++inChunk == kEventsPerChunk) {
            response.chunks.append({chunk, 0});
            chunk.clear();
            inChunk = 0;
        }
    }
    // The end marker travels with whatever events did not fill a chunk. When the count is a
    // multiple of 200, as with both registered sizes, this last chunk holds the marker alone.
    chunk += "data: [DONE]\n\n";
    response.chunks.append({chunk, 0});
    return response;
}

void pipeline(benchmark::State &state) {
    const qsizetype bytes = state.range(0);
    const int events = static_cast<int>(state.range(1));
    const QString answer = answerText(bytes);
    TempDataDir data;
    FakeHostServices host(data.path());
    // The database service has to be registered before HistoryDatabase is built on the same
    // services.
    host.services().registerDatabase(
        std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
    HistoryDatabase database(&host.services());
    LocalStorage storage(data.paths().localStorageFile());
    AppStore store(storage, BuiltInTemplates::all(), &database, nullptr);
    LoopbackHttpServer server;
    // Points the provider at the loopback server, so the request stays on this machine and network
    // latency does not enter the figures.
    store.updateSettings([&](AppSettings &s) {
        s.provider = ProviderId::openrouter;
        s.apiKeys.openrouter = QStringLiteral("key");
        s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
    });
    RefineWorkspace workspace(store, &host.services(), &database, nullptr);
    // The view: keeps the text as a result pane would.
    QString view;
    QObject::connect(&workspace, &RefineWorkspace::resultTextReplaced,
                     [&view](const QString &text) { view = text; });
    QObject::connect(&workspace, &RefineWorkspace::resultTextAppended,
                     [&view](const QString &text) { view += text; });
    const ScriptedResponse response = stream(answer, events);
    for (auto _ : state) {
        // Starting a chat, setting the input and queuing the reply stay off the clock. One reply
        // is queued for each refine call, and only the refinement is timed.
        state.PauseTiming();
        workspace.newChat();
        workspace.setInputText(QStringLiteral("rough"));
        server.enqueue(response);
        state.ResumeTiming();
        await(workspace.refine());
        // A loose lower bound, not a comparison: at 100,000 bytes the view must hold at least
        // 50,000 characters.
        if (view.size() < bytes / 2)
            state.SkipWithError("the answer did not arrive");
    }
    state.counters["events"] = events;
}

// Parses the complete answer in one go, giving a baseline for a single parse without network,
// events or storage.
void parseOnce(benchmark::State &state) {
    const QString answer = answerText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(RefinedAnswer::parse(answer));
}

} // namespace

// Size and event count double together, so each event still carries 5 characters and linear cost
// shows as doubled time. Wall time is used because the run includes waiting for the server.
BENCHMARK(pipeline)
    ->Args({100'000, 20'000})
    ->Args({200'000, 40'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(parseOnce)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // The application object must exist before the benchmarks run, since they depend on its event
    // loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

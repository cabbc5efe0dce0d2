// Four columns of "Compare models" streaming at once: the comparison panel shown offscreen, its
// runner, the real provider client and a loopback server in its own thread. Each column gets
// 5,000 or 20,000 events of five characters. As in bench_streaming, the reported time is CPU
// time of the receiving side (the process minus the server thread); per event it should stay
// flat as the answers grow (no work per piece that grows with the answer).
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "support/streamserver.h"
#include "tempdatadir.h"

#include "refine/builtintemplates.h"
#include "refine/compare/comparisonrunner.h"
#include "storage/appstore.h"
#include "storage/localstorage.h"
#include "ui/compare/comparisoncolumn.h"
#include "ui/compare/modelcomparisondialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace quilltide;
using namespace quilltide::test;
using namespace quilltide::bench;

namespace {

constexpr int kColumns = 4;
std::map<int, double> g_perEventNs;

void BM_FourColumns(benchmark::State &state) {
    const int events = static_cast<int>(state.range(0));
    StreamServer server(pieceStream(events));
    TempDataDir data;
    FakeHostServices host(data.path());
    LocalStorage storage(data.paths().localStorageFile());
    AppStore store(storage, BuiltInTemplates::all(), nullptr, nullptr);
    store.updateSettings([&server](AppSettings &s) {
        s.provider = ProviderId::openrouter;
        s.model = QStringLiteral("openai/gpt-4o-mini");
        s.apiKeys.openrouter = QStringLiteral("bench");
        s.apiKeys.vercel = QStringLiteral("bench");
        s.openrouterGatewayUrl = server.url();
        s.vercelGatewayUrl = server.url();
    });
    ComparisonRequest request;
    request.userText = request.inputText = QStringLiteral("rough idea");
    request.systemPrompt = QStringLiteral("system");
    // Two providers, two models each: all four stream at once under the cap of two.
    const QList<ComparisonPair> pairs{
        {ProviderId::openrouter, QStringLiteral("openai/gpt-4o-mini")},
        {ProviderId::openrouter, QStringLiteral("openai/gpt-4o")},
        {ProviderId::vercel, QStringLiteral("openai/gpt-4o-mini")},
        {ProviderId::vercel, QStringLiteral("openai/gpt-5-mini")}};
    ModelComparisonDialog dialog(store, &host.services(), nullptr, request);
    dialog.resize(1400, 800);
    dialog.show();
    QCoreApplication::processEvents();

    double wall = 0;
    for (auto _ : state) {
        const double processBefore = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double serverBefore = server.cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        await(dialog.runner().run(request, pairs, 1));
        // The last pieces are laid out on the next turn.
        QCoreApplication::processEvents();
        const double serverSpent = server.cpuSeconds() - serverBefore;
        state.SetIterationTime(seconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - serverSpent);
        wall += static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    }
    for (ComparisonColumn *column : dialog.columns())
        if (column->answerView()->document()->characterCount() - 1 != events * kCharsPerEvent)
            state.SkipWithError("a column does not hold its whole answer");
    state.counters["wall_ms"] = wall / static_cast<double>(state.iterations()) * 1e3;
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(kColumns) * events,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs) {
            const auto found = run.counters.find("per_event");
            if (found != run.counters.end() && run.aggregate_name == "median")
                g_perEventNs[std::stoi(run.run_name.args)] = found->second.value * 1e9;
        }
    }
};

} // namespace

BENCHMARK(BM_FourColumns)
    ->Arg(5'000)
    ->Arg(20'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("quilltide.*.info=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double small = g_perEventNs[5'000];
    const double large = g_perEventNs[20'000];
    std::printf("\nCPU per event, median (ns), four columns: 5,000 events each %.0f, 20,000 each "
                "%.0f, ratio %.2f\n",
                small, large, small > 0 ? large / small : 0);
    return 0;
}

// Streaming a long answer into the window's result pane, shown offscreen: 100 KB as 20,000
// events against 200 KB as 40,000 events, so each event carries the same few characters. The
// time per event should stay flat as the text grows (linear total cost).
//   Pane:   the pieces go straight into the result pane, with an event-loop turn (and so a
//           repaint) after every 200 pieces, as when a network read brings 200 events.
//   Window: the whole road: loopback HTTP server, event parsing, the refine pipeline and the
//           window's result pane.
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/hostcommands.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/workspace/resultpane.h"
#include "ui/workspace/workspaceview.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Shared by the scripted server reply and the direct pane loop, so both benchmarks batch events
// alike.
constexpr int kEventsPerRead = 200;
constexpr int kLineLength = 80;

// Median nanoseconds per event, keyed like "BM_Pane/102400/20000". The reporter fills it during
// the run and main reads it afterwards.
std::map<std::string, double> g_perEventNs;

// The prompt part of the answer: words in lines of about 80 characters.
QString promptText(qsizetype bytes) {
    QString text;
    text.reserve(bytes);
    qsizetype lineStart = 0;
    while (text.size() < bytes) {
        // The length is tested before a word is added, so 16 words of 5 characters fill a line to
        // exactly 80 and the break becomes its 81st character. Regular breaks keep the cost of one
        // very long line out of this measurement.
        if (text.size() - lineStart >= kLineLength) {
            text += QLatin1Char('\n');
            lineStart = text.size();
        } else {
            text += QStringLiteral("word ");
        }
    }
    text.truncate(bytes);
    return text;
}

// Cuts the text into equal pieces, the last possibly shorter. Rounding down can give more pieces
// than asked: 102,400 / 20,000 is 5, which makes 20,480 pieces. Callers therefore report the real
// list size, not the requested count. Empty text gives an empty list.
QStringList pieces(const QString &text, int events) {
    const qsizetype size = std::max<qsizetype>(1, text.size() / events);
    QStringList result;
    result.reserve(events);
    for (qsizetype at = 0; at < text.size(); at += size)
        result << text.mid(at, size);
    return result;
}

ScriptedResponse stream(const QStringList &parts) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    QByteArray read;
    int inRead = 0;
    for (const QString &part : parts) {
        // The extra brace level makes "choices" an array of one object, as in
        // {"choices":[{"delta":{"content":"word "}}]}. Serialising through the JSON library
        // escapes line breaks in a piece, which would otherwise split the event's data line.
        const nlohmann::json event = {
            {"choices", {{{"delta", {{"content", part.toStdString()}}}}}}};
        read += "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
        if (++inRead == kEventsPerRead) {
            response.chunks.append({read, 0});
            read.clear();
            inRead = 0;
        }
    }
    // The remaining events and the end marker share the last read. For the smaller window run,
    // 20,487 events fill 102 reads and leave 87 for this one.
    read += "data: [DONE]\n\n";
    response.chunks.append({read, 0});
    return response;
}

// The application's window over fake host services, shown offscreen.
struct Window {
    // Member order matters: the directory comes first because the host is initialised from its
    // path, and the window comes after the server, host and commands so that it is destroyed
    // before them.
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    HostCommands commands;
    MainWindow window;
    MainWindowContent *content;

    Window() {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        content = new MainWindowContent(host.services(), commands, data.paths());
        window.setContent(content);
        window.resize(1100, 720);
        window.show();
        AppStore &store = content->core().store();
        // Turns the event loop until both the history and the API keys are loaded. The settings
        // below are written only then, so the test key is not set while loading is still under
        // way.
        while (!store.state().historyLoaded || !store.state().apiKeysLoaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        store.updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("key");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
        // Lets events queued by the settings change run before a benchmark starts its clock.
        QCoreApplication::processEvents();
    }
    ~Window() {
        // The destructor body runs before any member is destroyed, so pending writes and analytics
        // finish while the database, the host and the temporary directory still exist.
        test::await(content->core().store().waitForWrites());
        test::await(content->workspace()->waitForAnalytics());
    }
};

void record(benchmark::State &state, int events) {
    state.counters["events"] = events;
    // The invariant rate multiplies the events by the iterations and divides by the time;
    // inverting it gives seconds per event. For example, 20,480 events in 0.1 s per iteration are
    // 204,800 per second, or about 4.9 microseconds each.
    state.counters["per_event"] = benchmark::Counter(
        events, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Pane(benchmark::State &state) {
    const QString text = promptText(state.range(0));
    const int events = static_cast<int>(state.range(1));
    const QStringList parts = pieces(text, events);
    Window w;
    ResultPane *pane = w.content->workspaceView()->resultPane();
    pane->setStreaming(true);
    for (auto _ : state) {
        // Emptying the pane is part of the timed work and makes each iteration grow the text from
        // nothing, so the check after the loop can expect exactly one copy.
        pane->replaceText(QString());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            pane->appendText(parts[i]);
            if ((i + 1) % kEventsPerRead == 0)
                QCoreApplication::processEvents();
        }
        // Handles what came after the last full batch: 20,480 pieces give 102 turns inside the
        // loop and leave 80 pieces for this one.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(pane->editor()->document()->characterCount());
    }
    if (pane->editor()->toPlainText() != text)
        state.SkipWithError("the pane does not hold the streamed text");
    record(state, static_cast<int>(parts.size()));
}

void BM_Window(benchmark::State &state) {
    const QString prompt = promptText(state.range(0));
    const int events = static_cast<int>(state.range(1));
    // The marker lines add 31 characters before the split. The piece size stays 5, but 102,431
    // characters now make 20,487 pieces.
    const QStringList parts =
        pieces(QStringLiteral("---TITLE---\nBench\n---PROMPT---\n") + prompt, events);
    const ScriptedResponse response = stream(parts);
    Window w;
    RefineWorkspace *workspace = w.content->workspace();
    workspace->setInputText(QStringLiteral("rough idea"));
    for (auto _ : state) {
        // Only the refinement is timed; each iteration gets a fresh chat and its own queued reply.
        state.PauseTiming();
        workspace->newChat();
        workspace->setInputText(QStringLiteral("rough idea"));
        w.server.enqueue(response);
        state.ResumeTiming();
        test::await(workspace->refine());
    }
    // Compares with the bare prompt, so the run is marked as failed if the title or the markers
    // reach the pane, or if any text is lost.
    if (w.content->workspaceView()->resultPane()->editor()->toPlainText() != prompt)
        state.SkipWithError("the pane does not hold the streamed prompt");
    record(state, static_cast<int>(parts.size()));
}

void printRatios(const std::vector<benchmark::BenchmarkReporter::Run> &runs) {
    for (const auto &run : runs) {
        const auto found = run.counters.find("per_event");
        // Of the aggregates, only the median is kept, which a single slow repetition hardly moves.
        // The key joins function name and arguments without suffixes such as the repetition count,
        // and the factor turns seconds into nanoseconds.
        if (found != run.counters.end() && run.aggregate_name == "median")
            g_perEventNs[run.run_name.function_name + "/" + run.run_name.args] =
                found->second.value * 1e9;
    }
}

class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // The base class still prints the usual table; the medians are collected in addition.
        ConsoleReporter::ReportRuns(runs);
        printRatios(runs);
    }
};

} // namespace

// Doubling both arguments keeps the pieces at 5 characters, so only the text length differs. The
// products 102400 and 204800 appear in the keys main looks up, so a change here must be repeated
// there.
BENCHMARK(BM_Pane)
    ->Args({100 * 1024, 20000})
    ->Args({200 * 1024, 40000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Window)
    ->Args({100 * 1024, 20000})
    ->Args({200 * 1024, 40000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // Must be set before QApplication is constructed, because that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("quilltide.*.info=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    // Passing the reporter replaces the default console output and fills the medians that the
    // summary below needs.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nper event, median (ns); ratio 200 KB / 40,000 against 100 KB / 20,000\n");
    for (const char *name : {"BM_Pane", "BM_Window"}) {
        const std::string small = std::string(name) + "/102400/20000";
        const std::string large = std::string(name) + "/204800/40000";
        const double a = g_perEventNs[small];
        const double b = g_perEventNs[large];
        // A ratio near 1 means linear total cost, while quadratic growth would give about 2. A
        // benchmark left out by a filter has no entry, so the lookup yields 0 and the ratio prints
        // as 0 instead of dividing by zero.
        std::printf("  %-10s %10.0f %10.0f   ratio %.2f\n", name, a, b, a > 0 ? b / a : 0);
    }
    return 0;
}

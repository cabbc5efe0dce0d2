// Full loads and writes of the history database on a generated file of 10,000 chats with 4
// revisions each, 2 tags on every version and 20,000 metered calls. The baseline is the sqlite3
// command-line tool dumping the three tables to /dev/null.
#include "awaittask.h"
#include "support/historygenerator.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace quilltide;

namespace {

constexpr int kChats = 10000;

// main does not reset these members itself, so their order does the work: the history is destroyed
// before the services it points to, and the folder with the file last.
struct Bench {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<HostServices> services;
    std::unique_ptr<HistoryDatabase> history;
};

Bench *g_bench = nullptr;

// Peak resident memory that one full load adds, measured once in this process.
void reportLoadMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs sets the peak back to the current resident size. Without
    // it the peak would still include the generation of the file, which the printed note then
    // says.
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    // QFile buffers writes, so closing is what makes sure the reset has reached the kernel before
    // the first reading.
    clear.close();
    const qint64 before = bench::residentKiB();
    qint64 chats = 0;
    qint64 retained = 0;
    {
        const QList<HistoryItem> history = test::await(g_bench->history->getAllHistory());
        chats = history.size();
        // Read while the list is still alive; after the block its memory may already have been
        // given back.
        retained = bench::residentKiB() - before;
    }
    // The peak is a high-water mark, so it can be read after the list is gone. From 100,000 KiB
    // before, a peak of 180,000 and 150,000 with the list held print as +78.1 and +48.8 MiB.
    const qint64 peak = bench::peakResidentKiB() - before;
    std::printf("getAllHistory memory: %lld chats, peak +%.1f MiB%s, held by the result +%.1f "
                "MiB\n",
                static_cast<long long>(chats), peak / 1024.0,
                reset ? "" : " (peak not reset: includes generation)", retained / 1024.0);
}

void BM_GetAllHistory(benchmark::State &state) {
    for (auto _ : state) {
        // The list is destroyed within the iteration, so the time includes freeing it.
        QList<HistoryItem> history = test::await(g_bench->history->getAllHistory());
        benchmark::DoNotOptimize(history.size());
    }
    state.counters["chats"] = kChats;
}

void BM_Sqlite3Cli(benchmark::State &state) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty()) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        // The tags are joined to their names, as a bare dump of version_tags would leave out the
        // work of looking them up.
        process.start(program,
                      {g_bench->path,
                       QStringLiteral("SELECT * FROM history; SELECT * FROM revisions; SELECT * "
                                      "FROM version_tags JOIN tags ON tags.id = "
                                      "version_tags.tagId;")});
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    }
}

void BM_GetAnalyticsSummary(benchmark::State &state) {
    for (auto _ : state) {
        const AnalyticsSummary summary = test::await(g_bench->history->getAnalyticsSummary());
        benchmark::DoNotOptimize(summary.totalCalls);
    }
}

void setSynchronous(const char *level) {
    test::await(g_bench->services->database().execute(
        QStringLiteral("PRAGMA synchronous = ") + QLatin1String(level), {}));
}

// 1,000 chats of 4 revisions, each saved and awaited in turn as the store would. Argument 1
// runs with synchronous NORMAL instead of FULL, to show what the sync per commit costs.
void BM_Save1000HistoryItems(benchmark::State &state) {
    const bool normal = state.range(0) == 1;
    if (normal)
        setSynchronous("NORMAL");
    // Static, because the function is entered anew for each argument while the database stays the
    // same. Two arguments of two iterations give runs 0 to 3, so no id such as "saved-0-17" comes
    // up twice and each save adds a new chat.
    static int run = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            HistoryItem item;
            item.id = QStringLiteral("saved-%1-%2").arg(run).arg(i);
            item.originalPrompt = bench::promptText("rough", i, 240);
            item.refinedPrompt = bench::promptText("refined", i, 900);
            item.title = QStringLiteral("Saved %1").arg(i);
            item.model = QStringLiteral("gpt-4o-mini");
            item.timestamp = 1'800'000'000'000 + i;
            item.folderId = QStringLiteral("default-folder");
            for (int r = 0; r < 4; ++r) {
                Revision revision;
                revision.id = item.id + QStringLiteral("-r%1").arg(r);
                // The number differs for every revision: chat 12, revision 3 gives 123, and r
                // stays below 10, so chats cannot overlap.
                revision.content = bench::promptText("revision", i * 10 + r, 900);
                revision.timestamp = item.timestamp + r + 1;
                revision.model = QStringLiteral("gpt-4o");
                item.revisions.append(revision);
            }
            // Waiting for each save keeps them from overlapping, so the time is that of 1,000
            // saves one after another, with the making of their texts included.
            test::await(g_bench->history->saveHistoryItem(std::move(item)));
        }
        ++run;
    }
    // The connection is shared, so the level is put back for whatever runs next.
    if (normal)
        setSynchronous("FULL");
    // Saves per iteration, for dividing the time: 2,500 ms would be 2.5 ms per save.
    state.counters["saves"] = 1000;
}

} // namespace

// Real time, because the work is done in a child process, whose processor time the default measure
// does not count.
BENCHMARK(BM_Sqlite3Cli)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GetAllHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GetAnalyticsSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
// Registered last, and benchmarks run in that order: each iteration adds 1,000 chats, which would
// otherwise enlarge what the loads above read. The fixed iteration count also limits that growth.
BENCHMARK(BM_Save1000HistoryItems)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Bench bench;
    bench.path = bench.dir.filePath(QStringLiteral("quilltide.db"));
    bench.services = std::make_unique<HostServices>();
    bench.services->registerDatabase(std::make_unique<SqliteDatabaseService>(bench.path));
    bench.history = std::make_unique<HistoryDatabase>(bench.services.get());
    g_bench = &bench;

    bench::HistoryShape shape;
    shape.chats = kChats;
    shape.analyticsRows = 2 * kChats;
    bench::generateHistoryFile(bench.path, shape);
    std::printf("database: %lld KiB\n", static_cast<long long>(QFile(bench.path).size() / 1024));

    // Comes before the benchmarks, because memory left in the allocator by earlier loads could be
    // reused and make the growth look too small.
    reportLoadMemory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench = nullptr;
    return 0;
}

// The usage summary of each dashboard period over 100,000 metered calls spread over a year,
// against the sqlite3 command-line tool running the same aggregates (totals, by provider, by
// model, by local day) on the same file.
#include "awaittask.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "providers/analyticsdisplay.h"
#include "storage/historydatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace quilltide;

namespace {

// At this count the calls lie 31,536,000,000 / 100,000 = 315,360 ms apart, a little over five
// minutes. The division has no remainder, so another count may leave the newest calls slightly
// further from now.
constexpr int kCalls = 100'000;
// The LL suffix makes the product 64-bit; 365 * 86,400,000 does not fit in a 32-bit int.
constexpr qint64 kYear = 365LL * 86'400'000;

// Members are destroyed in reverse order, so the history goes before the services it was built on,
// and the temporary folder goes last, once the database in it is no longer in use.
struct Bench {
    QTemporaryDir dir;
    QString path;
    qint64 now = 0;
    std::unique_ptr<HostServices> services;
    std::unique_ptr<HistoryDatabase> history;
};

// Registered benchmark functions receive nothing but their state, so they reach the database
// through this pointer. main sets it before it runs them.
Bench *g_bench = nullptr;

SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

void generate(SqlSession &session, qint64 now) {
    // One transaction around the whole loop: without it SQLite would commit, and by default sync,
    // after every row.
    session.transaction([&] {
        const QString insertCall = QStringLiteral(
            "INSERT INTO prompt_analytics (id, historyId, inputTokens, outputTokens, totalTokens, "
            "model, provider, requestTime, responseTime, duration, cost, timestamp) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)");
        static const char *providers[] = {"openai", "anthropic", "groq", "openrouter", "ollama"};
        for (int a = 0; a < kCalls; ++a) {
            // Stored in call order, oldest first, as the application stores them.
            const qint64 at = now - kYear + kYear / kCalls * a;
            // One call in ten has no price, 10,000 in all. Because a % 10 == 3 implies a % 5 == 3,
            // they all belong to "openrouter" and make up half of its 20,000 calls, which gives
            // the unpriced counts something to find.
            const bool unpriced = a % 10 == 3;
            // The token total runs on its own cycle and is not always the sum of the two parts:
            // call 60 stores 310 and 660 but a total of 960. Nothing measured here may rely on the
            // three agreeing.
            session.execute(insertCall,
                            {QStringLiteral("call-%1").arg(a), SqlValue(), integer(300 + a % 50),
                             integer(600 + a % 70), integer(900 + a % 120),
                             QStringLiteral("model-%1").arg(a % 24),
                             QString::fromLatin1(providers[a % 5]), integer(at - 1500), integer(at),
                             integer(1500 + a % 400),
                             unpriced ? SqlValue() : SqlValue(0.0001 * (a % 13)), integer(at)});
        }
    });
}

// User and system time of the finished child processes.
double childCpuSeconds() {
    rusage usage{};
    // RUSAGE_CHILDREN covers children that have ended and been waited for, so a reading taken
    // while the tool still runs would miss its time.
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Works from the moment stored in main, not from the clock, so both benchmarks cut the data at the
// same timestamp. An empty result means no lower bound. The numbers 0 to 2 are cast straight to
// the enum and depend on its order.
std::optional<qint64> startOf(int period) {
    return analyticsPeriodStart(static_cast<AnalyticsPeriod>(period), g_bench->now);
}

void BM_GetAnalyticsSummary(benchmark::State &state) {
    const std::optional<qint64> start = startOf(static_cast<int>(state.range(0)));
    qint64 calls = 0;
    for (auto _ : state) {
        // The wait spans the whole query, so the iteration ends with the finished summary and not
        // with the request for it.
        const AnalyticsSummary summary = test::await(g_bench->history->getAnalyticsSummary(start));
        calls = summary.totalCalls;
        benchmark::DoNotOptimize(summary.daily.size());
    }
    state.counters["calls"] = static_cast<double>(calls);
}

void BM_Sqlite3Cli(benchmark::State &state) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty()) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    const std::optional<qint64> start = startOf(static_cast<int>(state.range(0)));
    // Without a start the clause is an empty string and the statements read the whole table.
    const QString where = start ? QStringLiteral(" WHERE timestamp >= %1").arg(*start) : QString();
    // The single arg() call fills all four %1 markers. TOTAL gives 0.0 where SUM would give NULL
    // on no rows, and SUM(cost IS NULL) counts unpriced calls because the test yields 0 or 1.
    // Timestamps are in milliseconds, hence the division by 1000 before 'unixepoch'.
    const QString sql =
        QStringLiteral("SELECT COUNT(*), TOTAL(inputTokens), TOTAL(outputTokens), "
                       "TOTAL(totalTokens), TOTAL(cost), SUM(cost IS NULL), AVG(duration) "
                       "FROM prompt_analytics%1;"
                       "SELECT provider, COUNT(*), TOTAL(totalTokens), TOTAL(cost), "
                       "SUM(cost IS NULL), MAX(timestamp) AS newest FROM prompt_analytics%1 "
                       "GROUP BY provider ORDER BY newest DESC;"
                       "SELECT model, COUNT(*), TOTAL(totalTokens), TOTAL(cost), "
                       "SUM(cost IS NULL), MAX(timestamp) AS newest FROM prompt_analytics%1 "
                       "GROUP BY model ORDER BY newest DESC;"
                       "SELECT date(timestamp / 1000, 'unixepoch', 'localtime') AS day, "
                       "COUNT(*), TOTAL(totalTokens), TOTAL(cost), SUM(cost IS NULL) "
                       "FROM prompt_analytics%1 GROUP BY day ORDER BY day;")
            .arg(where);
    for (auto _ : state) {
        // The tool's own processor time, so a busy machine does not count against it.
        const double before = childCpuSeconds();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        // The arguments go to the tool as a list with no shell between, so the SQL needs no
        // quoting.
        process.start(program, {g_bench->path, sql});
        // Waits without a time limit. This also reaps the child, which has to happen before its
        // time shows up in childCpuSeconds().
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        // The difference covers the tool's whole life, including its start and the opening of the
        // file.
        state.SetIterationTime(childCpuSeconds() - before);
    }
}

// 0: last 7 days, 1: last 30 days, 2: all time. Both sides are measured in processor time
// (this process's threads, the database thread included; the tool's own), which a shared
// machine disturbs far less than wall time; the summary's wall time is reported beside it.
BENCHMARK(BM_GetAnalyticsSummary)
    ->ArgName("period")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite3Cli)
    ->ArgName("period")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Bench bench;
    g_bench = &bench;
    bench.path = bench.dir.filePath(QStringLiteral("quilltide.db"));
    bench.now = QDateTime::currentMSecsSinceEpoch();
    bench.services = std::make_unique<HostServices>();
    bench.services->registerDatabase(std::make_unique<SqliteDatabaseService>(bench.path));
    bench.history = std::make_unique<HistoryDatabase>(bench.services.get());
    // The generator inserts into prompt_analytics without creating it, so the database is first
    // obtained through HistoryDatabase.
    DatabaseService *db = test::await(bench.history->getDb());
    const qint64 now = bench.now;
    std::function<void(SqlSession &)> job = [now](SqlSession &session) {
        generate(session, now);
    };
    // Awaited so that all rows are committed before the first measurement.
    test::await(db->run(std::move(job)));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The history holds a plain pointer to the services and therefore has to go first.
    bench.history.reset();
    bench.services.reset();
    return 0;
}

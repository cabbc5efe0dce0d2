// Full loads and writes of the history database on a generated file of 10,000 chats with 4
// revisions each, 2 tags on every version and 20,000 metered calls. The baseline is the sqlite3
// command-line tool dumping the three tables to /dev/null.
#include "awaittask.h"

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
constexpr int kRevisionsPerChat = 4;
constexpr int kTags = 24;
constexpr int kTagsPerVersion = 2;
constexpr int kAnalyticsRows = 20000;

struct Bench {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<HostServices> services;
    std::unique_ptr<HistoryDatabase> history;
};

Bench *g_bench = nullptr;

SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

// Prompt-sized texts that differ per row, so nothing compresses into shared strings.
QString text(const char *kind, int n, int length) {
    QString result = QStringLiteral("%1 %2: ").arg(QLatin1String(kind)).arg(n);
    static const QString words = QStringLiteral(
        "Rewrite the following request as a precise prompt with context, objective, style, "
        "tone, audience and response format; keep every constraint the user gave. ");
    while (result.size() < length)
        result += words;
    result.truncate(length);
    return result;
}

void generate(SqlSession &session) {
    session.transaction([&] {
        const QString insertTag =
            QStringLiteral("INSERT INTO tags (id, name, color, createdAt) VALUES ($1, $2, $3, $4)");
        for (int t = 0; t < kTags; ++t)
            session.execute(insertTag,
                            {QStringLiteral("tag-%1").arg(t),
                             QStringLiteral("tag name %1").arg(kTags - t),
                             QStringLiteral("#00%1").arg(t, 4, 10, QLatin1Char('0')), integer(t)});
        const QString insertChat = QStringLiteral(
            "INSERT INTO history (id, originalPrompt, refinedPrompt, title, model, timestamp, "
            "isBookmarked, bookmarkedAt, folderId, systemPromptId, systemPromptName) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
        const QString insertRevision = QStringLiteral(
            "INSERT INTO revisions (id, historyId, content, timestamp, model, isBookmarked, "
            "bookmarkedAt, inputPrompt, systemPromptId, systemPromptName, changeType) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
        const QString insertLink = QStringLiteral(
            "INSERT INTO version_tags (id, versionId, versionType, tagId, createdAt) VALUES "
            "($1, $2, $3, $4, $5)");
        qint64 link = 0;
        auto tagVersion = [&](const QString &versionId, const char *type, int seed) {
            for (int k = 0; k < kTagsPerVersion; ++k) {
                session.execute(insertLink, {QStringLiteral("link-%1").arg(link++), versionId,
                                             QString::fromLatin1(type),
                                             QStringLiteral("tag-%1").arg((seed + k * 7) % kTags),
                                             integer(link)});
            }
        };
        for (int c = 0; c < kChats; ++c) {
            const QString chatId = QStringLiteral("chat-%1").arg(c, 8, 10, QLatin1Char('0'));
            const qint64 at = 1'700'000'000'000 + qint64(c) * 60'000;
            session.execute(insertChat,
                            {chatId, text("rough", c, 240), text("refined", c, 900),
                             QStringLiteral("Chat title %1").arg(c), QStringLiteral("gpt-4o-mini"),
                             integer(at), integer(c % 5 == 0),
                             c % 5 == 0 ? integer(at) : SqlValue(),
                             QStringLiteral("default-folder"), QStringLiteral("general-enhancer"),
                             QStringLiteral("General Enhancer")});
            tagVersion(chatId, "main", c);
            for (int r = 0; r < kRevisionsPerChat; ++r) {
                const QString revisionId = chatId + QStringLiteral("-r%1").arg(r);
                session.execute(insertRevision,
                                {revisionId, chatId, text("revision", c * 10 + r, 900),
                                 integer(at + 1000 * (r + 1)), QStringLiteral("gpt-4o"), integer(0),
                                 SqlValue(), text("input", c, 240),
                                 QStringLiteral("costar-framework"), QStringLiteral("COSTAR"),
                                 QStringLiteral("framework")});
                tagVersion(revisionId, "revision", c + r);
            }
        }
        const QString insertCall = QStringLiteral(
            "INSERT INTO prompt_analytics (id, historyId, inputTokens, outputTokens, totalTokens, "
            "model, provider, requestTime, responseTime, duration, cost, timestamp) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)");
        static const char *providers[] = {"openai", "anthropic", "groq", "openrouter", "ollama"};
        for (int a = 0; a < kAnalyticsRows; ++a) {
            const qint64 at = 1'700'000'000'000 + qint64(a) * 30'000;
            session.execute(
                insertCall,
                {QStringLiteral("call-%1").arg(a),
                 QStringLiteral("chat-%1").arg(a / 2, 8, 10, QLatin1Char('0')),
                 integer(300 + a % 50), integer(600 + a % 70), integer(900 + a % 120),
                 QStringLiteral("model-%1").arg(a % 12), QString::fromLatin1(providers[a % 5]),
                 integer(at - 1500), integer(at), integer(1500 + a % 400),
                 a % 5 == 4 ? SqlValue(0.0) : SqlValue(0.0001 * (a % 13)), integer(at)});
        }
    });
}

qint64 statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Peak resident memory that one full load adds, measured once in this process.
void reportLoadMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = statusKiB("VmRSS:");
    qint64 chats = 0;
    qint64 retained = 0;
    {
        const QList<HistoryItem> history = test::await(g_bench->history->getAllHistory());
        chats = history.size();
        retained = statusKiB("VmRSS:") - before;
    }
    const qint64 peak = statusKiB("VmHWM:") - before;
    std::printf("getAllHistory memory: %lld chats, peak +%.1f MiB%s, held by the result +%.1f "
                "MiB\n",
                static_cast<long long>(chats), peak / 1024.0,
                reset ? "" : " (peak not reset: includes generation)", retained / 1024.0);
}

void BM_GetAllHistory(benchmark::State &state) {
    for (auto _ : state) {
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
    static int run = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            HistoryItem item;
            item.id = QStringLiteral("saved-%1-%2").arg(run).arg(i);
            item.originalPrompt = text("rough", i, 240);
            item.refinedPrompt = text("refined", i, 900);
            item.title = QStringLiteral("Saved %1").arg(i);
            item.model = QStringLiteral("gpt-4o-mini");
            item.timestamp = 1'800'000'000'000 + i;
            item.folderId = QStringLiteral("default-folder");
            for (int r = 0; r < 4; ++r) {
                Revision revision;
                revision.id = item.id + QStringLiteral("-r%1").arg(r);
                revision.content = text("revision", i * 10 + r, 900);
                revision.timestamp = item.timestamp + r + 1;
                revision.model = QStringLiteral("gpt-4o");
                item.revisions.append(revision);
            }
            test::await(g_bench->history->saveHistoryItem(std::move(item)));
        }
        ++run;
    }
    if (normal)
        setSynchronous("FULL");
    state.counters["saves"] = 1000;
}

} // namespace

BENCHMARK(BM_Sqlite3Cli)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GetAllHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GetAnalyticsSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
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
    auto service = std::make_unique<SqliteDatabaseService>(bench.path);
    SqliteDatabaseService *db = service.get();
    bench.services->registerDatabase(std::move(service));
    bench.history = std::make_unique<HistoryDatabase>(bench.services.get());
    g_bench = &bench;

    test::await(bench.history->getDb());
    std::function<void(SqlSession &)> job = generate;
    test::await(db->run(std::move(job)));
    // A checkpoint, so the baseline and the loads read the same settled file.
    test::await(db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}));
    std::printf("database: %lld KiB\n", static_cast<long long>(QFile(bench.path).size() / 1024));

    reportLoadMemory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench = nullptr;
    return 0;
}

// The sidebar's lists over a history of 10,000 chats with 4 revisions each, 2 tags on every
// version and prompt-sized texts, loaded from a generated database into the store as at start:
//   search    a new applied search text until "Your Prompts" holds the filtered, grouped rows,
//             over 20 different words (first round builds the search index; later rounds reuse it)
//   search+view  the same with the list view laid out again
//   build     the grouped main list built afresh from the loaded history (no search)
// Medians are printed at the end. The first frame with the sidebar is bench_firstframe's.
#include "awaittask.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"
#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/chatrowdelegate.h"
#include "ui/sidebar/chatsearchindex.h"
#include "ui/sidebar/sidebarlistview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace quilltide;

namespace {

constexpr int kChats = 10000;
constexpr int kRevisionsPerChat = 4;
constexpr int kTags = 24;
constexpr int kTagsPerVersion = 2;

const QStringList kWords{"precise",         "AUDIENCE",       "constraint",        "tag name 7",
                         "chat title 9999", "rough 42:",      "refined 7",         "gpt-4o-mini",
                         "general",         "tone, audience", "format;",           "keep every",
                         "objective",       "user gave",      "no chat says this", "chat title 5",
                         "rewrite the",     "style",          "response",          "title 12"};

SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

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
        for (int t = 0; t < kTags; ++t)
            session.execute(
                QStringLiteral(
                    "INSERT INTO tags (id, name, color, createdAt) VALUES ($1, $2, $3, $4)"),
                {QStringLiteral("tag-%1").arg(t), QStringLiteral("tag name %1").arg(t),
                 QStringLiteral("#3b82f6"), integer(t)});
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
        const auto tagVersion = [&](const QString &versionId, const char *type, int seed) {
            for (int k = 0; k < kTagsPerVersion; ++k)
                session.execute(insertLink, {QStringLiteral("link-%1").arg(link++), versionId,
                                             QString::fromLatin1(type),
                                             QStringLiteral("tag-%1").arg((seed + k * 7) % kTags),
                                             integer(link)});
        };
        // Ten chats a day, newest last, ending now.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int c = 0; c < kChats; ++c) {
            const QString chatId = QStringLiteral("chat-%1").arg(c, 8, 10, QLatin1Char('0'));
            const qint64 at = now - qint64(kChats - c) * 8'640'000;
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
    });
}

struct Fixture {
    QTemporaryDir dir;
    HostServices services;
    std::unique_ptr<HistoryDatabase> database;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppStore> store;
    ChatSearchIndex index;
};

Fixture *g_fixture = nullptr;
QMap<QString, QList<double>> g_ms;

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void searchRounds(benchmark::State &state, bool withView) {
    Fixture &f = *g_fixture;
    ChatListModel model(*f.store, f.index);
    std::unique_ptr<SidebarListView> view;
    std::unique_ptr<ChatRowDelegate> delegate;
    if (withView) {
        view = std::make_unique<SidebarListView>();
        view->resize(320, 600);
        view->setModel(&model);
        delegate = std::make_unique<ChatRowDelegate>(model, ChatRowDelegate::Style::Main);
        view->setRowDelegate(delegate.get());
        view->show();
    }
    const QString name = withView ? QStringLiteral("search+view") : QStringLiteral("search");
    int round = 0;
    for (auto _ : state) {
        for (const QString &word : kWords) {
            QElapsedTimer timer;
            timer.start();
            model.setSearch(word);
            if (view)
                view->doItemsLayout();
            const double ms = timer.nsecsElapsed() / 1e6;
            g_ms[round == 0 ? name + QStringLiteral(" (first round)") : name].append(ms);
            benchmark::DoNotOptimize(model.rowCount());
            model.setSearch(QString());
        }
        ++round;
    }
}

void BM_Search(benchmark::State &state) {
    searchRounds(state, false);
}

void BM_SearchWithView(benchmark::State &state) {
    searchRounds(state, true);
}

void BM_BuildMainList(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ChatListModel model(*g_fixture->store, g_fixture->index);
        g_ms[QStringLiteral("build")].append(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

} // namespace

BENCHMARK(BM_Search)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithView)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMainList)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    auto service = std::make_unique<SqliteDatabaseService>(
        QDir(fixture.dir.path()).filePath(QStringLiteral("quilltide.db")));
    SqliteDatabaseService *db = service.get();
    fixture.services.registerDatabase(std::move(service));
    fixture.database = std::make_unique<HistoryDatabase>(&fixture.services);
    test::await(fixture.database->getDb());
    std::function<void(SqlSession &)> job = generate;
    test::await(db->run(std::move(job)));
    fixture.storage = std::make_unique<LocalStorage>(
        QDir(fixture.dir.path()).filePath(QStringLiteral("local-storage.json")));
    fixture.store = std::make_unique<AppStore>(*fixture.storage, QList<SystemPrompt>{},
                                               fixture.database.get(), nullptr);
    test::await(fixture.store->loadHistory());
    std::printf("history: %lld chats in the store\n",
                static_cast<long long>(fixture.store->state().history.size()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmedians (ms)\n");
    for (auto it = g_ms.cbegin(); it != g_ms.cend(); ++it)
        std::printf("  %-26s %8.2f  (%lld samples)\n", qPrintable(it.key()), median(it.value()),
                    static_cast<long long>(it.value().size()));
    return 0;
}

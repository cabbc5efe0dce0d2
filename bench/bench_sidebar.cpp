// The sidebar's lists over a history of 10,000 chats with 4 revisions each, 2 tags on every
// version and prompt-sized texts, loaded from a generated database into the store as at start:
//   search    a new applied search text until "Your Prompts" holds the filtered, grouped rows,
//             over 20 different words (the index is made in idle turns after the load, as in
//             the window, so the first round finds it made)
//   search+view  the same with the list view laid out again
//   build     the grouped main list built afresh from the loaded history (no search)
// Medians are printed at the end. The first frame with the sidebar is bench_firstframe's.
#include "awaittask.h"
#include "support/historygenerator.h"
#include "support/median.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"
#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/chatrowdelegate.h"
#include "ui/sidebar/chatsearchindex.h"
#include "ui/sidebar/searchindexwarmer.h"
#include "ui/sidebar/sidebarlistview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringMatcher>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace quilltide;

namespace {

const QStringList kWords{"precise",         "AUDIENCE",       "constraint",        "tag name 7",
                         "chat title 9999", "rough 42:",      "refined 7",         "gpt-4o-mini",
                         "general",         "tone, audience", "format;",           "keep every",
                         "objective",       "user gave",      "no chat says this", "chat title 5",
                         "rewrite the",     "style",          "response",          "title 12"};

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

using bench::median;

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

// The searched texts held as the index holds them (lower-cased UTF-8, ASCII prompts as the chats
// hold them) against the same texts lower-cased as QString (UTF-16): resident memory each adds,
// and one scan for a word over all of them.
void compareTextForms(const QList<HistoryItem> &history) {
    const qint64 start = bench::residentKiB();
    QElapsedTimer timer;
    timer.start();
    ChatSearchIndex utf8;
    utf8.sync(history);
    const double buildMs = timer.nsecsElapsed() / 1e6;
    const qint64 afterUtf8 = bench::residentKiB();
    QList<QString> utf16;
    utf16.reserve(history.size());
    for (const HistoryItem &chat : history) {
        QString text = chat.originalPrompt.toString() + QChar(u'\0') +
                       chat.refinedPrompt.toString() + QChar(u'\0') + chat.model + QChar(u'\0') +
                       chat.title.value_or(QString());
        if (chat.tags)
            for (const Tag &tag : *chat.tags)
                text += QChar(u'\0') + tag.name;
        utf16.append(std::move(text).toLower());
    }
    const qint64 afterUtf16 = bench::residentKiB();
    QList<double> scan8, scan16;
    for (const QString &word : kWords) {
        const QString needle = word.toLower();
        qsizetype hits8 = 0, hits16 = 0;
        timer.restart();
        const SearchNeedle searched(word);
        for (qsizetype row = 0; row < history.size(); ++row)
            hits8 += utf8.contains(row, searched);
        scan8 << timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QStringMatcher matcher16(needle);
        for (const QString &text : std::as_const(utf16))
            hits16 += matcher16.indexIn(text) >= 0;
        scan16 << timer.nsecsElapsed() / 1e6;
        if (hits8 != hits16)
            std::printf("  %s: %lld hits in UTF-8, %lld in UTF-16\n", qPrintable(word),
                        static_cast<long long>(hits8), static_cast<long long>(hits16));
    }
    std::printf("searched texts of %lld chats: UTF-8 index +%.1f MiB (built in %.0f ms), as "
                "QString +%.1f MiB; one scan median %.2f ms UTF-8, %.2f ms UTF-16\n",
                static_cast<long long>(history.size()), (afterUtf8 - start) / 1024.0, buildMs,
                (afterUtf16 - afterUtf8) / 1024.0, median(scan8), median(scan16));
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
    const QString file = QDir(fixture.dir.path()).filePath(QStringLiteral("quilltide.db"));
    bench::generateHistoryFile(file, bench::HistoryShape{});
    fixture.services.registerDatabase(std::make_unique<SqliteDatabaseService>(file));
    fixture.database = std::make_unique<HistoryDatabase>(&fixture.services);
    fixture.storage = std::make_unique<LocalStorage>(
        QDir(fixture.dir.path()).filePath(QStringLiteral("local-storage.json")));
    fixture.store = std::make_unique<AppStore>(*fixture.storage, QList<SystemPrompt>{},
                                               fixture.database.get(), nullptr);
    // As in the window: the index is made in idle turns after the load.
    SearchIndexWarmer warmer(*fixture.store, fixture.index);
    test::await(fixture.store->loadHistory());
    {
        QElapsedTimer total;
        total.start();
        double longest = 0;
        int turns = 0;
        while (!warmer.isWarm()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            ++turns;
        }
        std::printf("search index made in idle turns: %.0f ms in all, %d turns, longest %.1f ms\n",
                    total.nsecsElapsed() / 1e6, turns, longest);
    }
    std::printf("history: %lld chats in the store\n",
                static_cast<long long>(fixture.store->state().history.size()));
    compareTextForms(fixture.store->state().history);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmedians (ms)\n");
    for (auto it = g_ms.cbegin(); it != g_ms.cend(); ++it)
        std::printf("  %-26s %8.2f  (%lld samples)\n", qPrintable(it.key()), median(it.value()),
                    static_cast<long long>(it.value().size()));
    return 0;
}

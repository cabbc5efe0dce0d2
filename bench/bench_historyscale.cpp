// The history at scale, for 1,000, 10,000 and 30,000 chats of 4 revisions (about 5.7 KB of text
// per chat, 2 tags on every version), each on a freshly generated data folder:
//   resident  the window's resident memory after the history load and 2 s of idling
//             (bench_firstframe_app), against an empty data folder
//   listing   `quilltide history --json` against the sqlite3 tool printing the same rows as
//             JSON, the two run alternately
//   open      a chat opened through the window's hand-over until its versions are painted,
//             over 20 chats spread through the list, once the sidebar has indexed the history
// and a soak: refinements streamed through the window from the loopback server, each in a new
// chat. Every chat stays listed, so the resident memory after 1,000 more against that after the
// first 500 is those 1,000 chats' summaries plus what the calls leak; the loaded history's
// figure per 1,000 chats says how much of it the summaries are. Medians and ratios are printed
// at the end; `--quick` runs 1,000 and 10,000 chats only; `--resident` measures only the
// resident memory after the load; `--make-folder DIR CHATS` only writes such a data folder, for
// looking at one case by hand; `--open CHATS` only times opening chats, five rounds, for
// profiling it.
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "support/historygenerator.h"
#include "support/median.h"
#include "tempdatadir.h"

#include "host/datapaths.h"
#include "host/hostcommands.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/searchindexwarmer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

QString g_binDir;
QString g_runtimeDir;

using bench::median;

QProcessEnvironment environment(const QString &dataDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_runtimeDir);
    env.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), dataDir);
    return env;
}

// The window's resident memory in MiB once it idled after the history load; 0 on failure.
double residentAfterLoad(const QString &dataDir) {
    QProcess process;
    QProcessEnvironment env = environment(dataDir);
    env.insert(QStringLiteral("QUILLTIDE_BENCH_IDLE_MS"), QStringLiteral("2000"));
    process.setProcessEnvironment(env);
    process.start(QDir(g_binDir).filePath(QStringLiteral("bench_firstframe_app")), {});
    process.waitForFinished(180000);
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        if (line.startsWith("resident "))
            return line.mid(9).toDouble() / 1024.0;
    return 0;
}

// Wall time in ms of one run of `program` with its output discarded; negative on failure.
double timedRun(const QString &program, const QStringList &arguments, const QString &dataDir) {
    QProcess process;
    process.setProcessEnvironment(environment(dataDir));
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(180000);
    const double ms = timer.nsecsElapsed() / 1e6;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ms : -1;
}

// The application's window over fake host services, shown offscreen, on `data`.
struct Window {
    FakeHostServices host;
    HostCommands commands;
    MainWindow window;
    MainWindowContent *content;

    explicit Window(const TempDataDir &data)
        : host(data.path()) {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        content = new MainWindowContent(host.services(), commands, data.paths());
        window.setContent(content);
        window.resize(1200, 800);
        window.show();
        AppStore &store = content->core().store();
        while (!store.state().historyLoaded || !store.state().apiKeysLoaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // The sidebar indexes the loaded history in idle turns; a person opens chats after
        // that one-off work, so it is not counted in their opening.
        const auto *warmer = content->sidebar()->findChild<SearchIndexWarmer *>();
        while (warmer && !warmer->isWarm())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::processEvents();
    }
};

// Median ms from asking for a chat until its versions are painted.
double openChats(const TempDataDir &data) {
    Window w(data);
    const QList<HistoryItem> &history = w.content->core().store().state().history;
    QList<double> times;
    for (int n = 0; n < 20; ++n) {
        const QString id = history.at((history.size() - 1) * n / 19).id;
        QElapsedTimer timer;
        timer.start();
        w.content->openChat(id);
        // Sleeps until the read's answer arrives: a time limit here would make this thread spin
        // and take the core the read runs on.
        while (w.content->workspace()->activeChatId() != id)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        w.window.repaint();
        times << timer.nsecsElapsed() / 1e6;
        if (w.content->workspace()->versions().last().content.isEmpty())
            std::printf("  open: chat %s shows no text\n", qPrintable(id));
    }
    return median(times);
}

ScriptedResponse answer(int n) {
    const QString text = QStringLiteral("---TITLE---\nSoak %1\n---PROMPT---\n").arg(n) +
                         bench::promptText("refined", n, 900);
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    QByteArray body;
    for (qsizetype at = 0; at < text.size(); at += 50) {
        const nlohmann::json event = {
            {"choices", {{{"delta", {{"content", text.mid(at, 50).toStdString()}}}}}}};
        body += "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
    }
    body += R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,)"
            R"("total_tokens":7}})"
            "\n\ndata: [DONE]\n\n";
    response.chunks.append({body, 0});
    return response;
}

struct Soak {
    double startMiB = 0;   // after the window opened
    double warmMiB = 0;    // after the first 500 refinements
    double endMiB = 0;     // after 1,000 more
    double endTrimMiB = 0; // the same once the allocator returned its free pages
    double warmTrimMiB = 0;
    double msPerCall = 0;
};

Soak soak() {
    TempDataDir data;
    LoopbackHttpServer server;
    Window w(data);
    AppStore &store = w.content->core().store();
    store.updateSettings([&server](AppSettings &s) {
        s.provider = ProviderId::openrouter;
        s.model = QStringLiteral("openai/gpt-4o-mini");
        s.apiKeys.openrouter = QStringLiteral("key");
        s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
    });
    QCoreApplication::processEvents();
    const auto settle = [&] {
        await(store.waitForWrites());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto mib = [] {
        return bench::residentKiB() / 1024.0;
    };
    const auto trimmed = [&] {
        malloc_trim(0);
        return mib();
    };
    int n = 0;
    const auto refine = [&](int count) {
        for (int i = 0; i < count; ++i, ++n) {
            w.content->newChat();
            RefineWorkspace *workspace = w.content->workspace();
            workspace->setInputText(bench::promptText("rough", n, 240));
            server.enqueue(answer(n));
            await(workspace->refine());
        }
        settle();
    };
    Soak result;
    result.startMiB = mib();
    refine(500);
    result.warmMiB = mib();
    result.warmTrimMiB = trimmed();
    QElapsedTimer timer;
    timer.start();
    refine(1000);
    result.msPerCall = timer.nsecsElapsed() / 1e6 / 1000;
    result.endMiB = mib();
    result.endTrimMiB = trimmed();
    std::printf("  soak: %lld chats held, %d refinements\n",
                static_cast<long long>(store.state().history.size()), n);
    return result;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_binDir = QCoreApplication::applicationDirPath();
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--make-folder"));
        at >= 0 && at + 2 < arguments.size()) {
        bench::HistoryShape shape;
        shape.chats = arguments.at(at + 2).toInt();
        QDir().mkpath(arguments.at(at + 1));
        bench::generateHistoryFile(DataPaths(arguments.at(at + 1)).databaseFile(), shape);
        return 0;
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--open"));
        at >= 0 && at + 1 < arguments.size()) {
        TempDataDir data;
        bench::HistoryShape shape;
        shape.chats = arguments.at(at + 1).toInt();
        bench::generateHistoryFile(data.paths().databaseFile(), shape);
        QList<double> rounds;
        for (int round = 0; round < 5; ++round)
            rounds << openChats(data);
        std::printf("open %d chats: %.2f ms (median of 5 rounds of 20)\n", shape.chats,
                    median(rounds));
        return 0;
    }
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const bool residentOnly = arguments.contains(QStringLiteral("--resident"));
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    g_runtimeDir = runtime.path();
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString listing = QStringLiteral(
        "SELECT h.id, h.timestamp, h.title, (SELECT COUNT(*) FROM revisions r WHERE "
        "r.historyId = h.id) + 1 AS versions FROM history h ORDER BY h.timestamp DESC");

    QTemporaryDir empty;
    QList<double> emptyResident;
    for (int run = 0; run < 3; ++run)
        emptyResident << residentAfterLoad(empty.path());
    const double emptyMiB = median(emptyResident);

    struct Row {
        int chats;
        double residentMiB, listingMs, sqliteMs, openMs;
    };
    QList<Row> rows;
    const QList<int> sizes = quick ? QList<int>{1000, 10000} : QList<int>{1000, 10000, 30000};
    for (const int chats : sizes) {
        TempDataDir data;
        bench::HistoryShape shape;
        shape.chats = chats;
        std::printf("generating %d chats...\n", chats);
        std::fflush(stdout);
        bench::generateHistoryFile(data.paths().databaseFile(), shape);
        Row row{chats, 0, 0, 0, 0};
        // One start first, so the vault and its salt exist for every measured one.
        residentAfterLoad(data.path());
        QList<double> resident;
        for (int run = 0; run < 3; ++run)
            resident << residentAfterLoad(data.path());
        row.residentMiB = median(resident);
        if (residentOnly) {
            rows << row;
            std::printf("  %d chats: resident %.1f MiB\n", chats, row.residentMiB);
            std::fflush(stdout);
            continue;
        }
        QList<double> ours, theirs;
        for (int run = 0; run < 7; ++run) {
            ours << timedRun(QStringLiteral(QUILLTIDE_EXECUTABLE),
                             {QStringLiteral("history"), QStringLiteral("--json")}, data.path());
            if (!sqlite3.isEmpty())
                theirs << timedRun(sqlite3,
                                   {QStringLiteral("-json"), data.paths().databaseFile(), listing},
                                   data.path());
        }
        row.listingMs = median(ours);
        row.sqliteMs = median(theirs);
        row.openMs = openChats(data);
        rows << row;
        std::printf("  %d chats: resident %.1f MiB, listing %.1f ms (sqlite3 %.1f ms), open "
                    "%.2f ms\n",
                    chats, row.residentMiB, row.listingMs, row.sqliteMs, row.openMs);
        std::fflush(stdout);
    }
    const Soak s = residentOnly ? Soak{} : [] {
        std::printf("soaking...\n");
        std::fflush(stdout);
        return soak();
    }();

    std::printf("\nresident after load and idling (median of 3), empty folder %.1f MiB\n",
                emptyMiB);
    std::printf("  %7s %12s %16s %12s %12s %7s %10s\n", "chats", "resident MiB", "MiB per 1k chats",
                "--json ms", "sqlite3 ms", "ratio", "open ms");
    for (const Row &row : rows)
        std::printf("  %7d %12.1f %16.2f %12.1f %12.1f %7.2f %10.2f\n", row.chats, row.residentMiB,
                    (row.residentMiB - emptyMiB) * 1000.0 / row.chats, row.listingMs, row.sqliteMs,
                    row.sqliteMs > 0 ? row.listingMs / row.sqliteMs : 0, row.openMs);
    if (residentOnly)
        return 0;
    std::printf("soak: start %.1f MiB, after 500 refinements %.1f MiB (%.1f trimmed), after 1,000 "
                "more %.1f MiB (%.1f trimmed): growth %.1f MiB (%.1f trimmed), %.1f ms per "
                "refinement\n",
                s.startMiB, s.warmMiB, s.warmTrimMiB, s.endMiB, s.endTrimMiB, s.endMiB - s.warmMiB,
                s.endTrimMiB - s.warmTrimMiB, s.msPerCall);
    return 0;
}

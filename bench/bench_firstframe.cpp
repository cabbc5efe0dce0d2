// Time from process start to the first painted frame of the main window (offscreen), and peak
// resident memory, for three programs started afresh each iteration:
//   baseline  bench_baseline_window: a bare Qt Widgets window of 900 x 700
//   empty     bench_firstframe_app on an empty data folder (a first start)
//   history   bench_firstframe_app on a data folder whose database holds 10,000 chats of
//             4 revisions each
// The application's memory is read at the first frame and again once the history load has
// ended. A summary with medians and ratios to the baseline is printed at the end.
#include "support/historygenerator.h"
#include "support/median.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace quilltide;

namespace {

constexpr int kChats = 10000;
constexpr int kRevisionsPerChat = 4;

// What one program start reported. A zero means that the matching line has not been read.
struct Sample {
    double frameMs = 0;
    double peakAtFrameKiB = 0;
    double peakKiB = 0;
};

// Samples by program name, filled by firstFrame() and read by printSummary(). They are kept here
// because the summary needs medians across separate runs of the benchmark.
QMap<QString, QList<Sample>> g_samples;
QString g_binDir;
QString g_historyDir;
QString g_runtimeDir;

// The file name matters: the application is given just the folder and has to find its database
// there.
void generateHistory(const QString &dataDir) {
    bench::HistoryShape shape;
    shape.chats = kChats;
    shape.revisionsPerChat = kRevisionsPerChat;
    bench::generateHistoryFile(QDir(dataDir).filePath(QStringLiteral("quilltide.db")), shape);
}

// Starts `program` and answers the time until it printed "frame", with its memory lines.
std::optional<Sample> runOnce(const QString &program, const QString &dataDir) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The started programs get a runtime folder of their own and stay out of the one of the user's
    // session.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_runtimeDir);
    // The baseline passes an empty folder name, and the variable is then left as inherited.
    if (!dataDir.isEmpty())
        env.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), dataDir);
    process.setProcessEnvironment(env);
    // Keeps messages on standard error out of the lines parsed below.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    // Started before the process, so that its creation, loading and linking count towards the
    // first frame.
    timer.start();
    process.start(QDir(g_binDir).filePath(program), {});
    Sample sample;
    bool framed = false;
    QByteArray pending;
    // Output can still be buffered after the process has ended, so the loop goes on until both the
    // process and its bytes are done.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.canReadLine())
            process.waitForReadyRead(50);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line == "frame") {
                // Taken when the line arrives here. The 50 ms above is an upper limit on one wait,
                // not a step of the measurement, since arriving data ends the wait early.
                sample.frameMs = timer.nsecsElapsed() / 1e6;
                framed = true;
            } else if (line.startsWith("peak-frame ")) {
                // Skips the 11 characters of "peak-frame ", so "peak-frame 84000" gives 84000. The
                // test for "peak " cannot match such a line, as its fifth character is a hyphen.
                sample.peakAtFrameKiB = line.mid(11).toDouble();
            } else if (line.startsWith("peak ")) {
                sample.peakKiB = line.mid(5).toDouble();
            }
        }
        // Gives up on a program that is still going after a minute, so one hanging start cannot
        // block the whole bench.
        if (timer.elapsed() > 60000)
            break;
    }
    process.waitForFinished(5000);
    // A frame alone is not enough: a program that painted and then failed may lack its later
    // memory lines.
    if (!framed || process.exitCode() != 0)
        return std::nullopt;
    // The baseline prints a single "peak" line, taken at its first frame, so that value serves for
    // both fields.
    if (sample.peakAtFrameKiB == 0)
        sample.peakAtFrameKiB = sample.peakKiB;
    return sample;
}

void firstFrame(benchmark::State &state, const QString &name, const QString &program,
                bool freshFolder) {
    for (auto _ : state) {
        // Made anew in every iteration, so the "empty" case is a first start each time. It is
        // removed at the end of the iteration, after the program has been waited for.
        QTemporaryDir fresh;
        const QString dataDir = program.contains(QLatin1StringView("baseline"))
                                    ? QString()
                                    : (freshFolder ? fresh.path() : g_historyDir);
        const std::optional<Sample> sample = runOnce(program, dataDir);
        if (!sample) {
            state.SkipWithError("the program did not report its first frame");
            return;
        }
        // Google Benchmark expects seconds: a frame after 412.5 ms is passed on as 0.4125.
        state.SetIterationTime(sample->frameMs / 1000.0);
        state.counters["peak_MiB"] = sample->peakKiB / 1024.0;
        g_samples[name].append(*sample);
    }
}

using bench::median;

// The pointer to member lets one function serve all three figures. value() answers an empty list
// for an unknown name and, unlike operator[], does not add it to the map.
double medianOf(const QString &name, double Sample::*field) {
    QList<double> values;
    for (const Sample &sample : g_samples.value(name))
        values << sample.*field;
    return median(values);
}

void printSummary() {
    const double base = medianOf(QStringLiteral("baseline"), &Sample::frameMs);
    const double baseMem = medianOf(QStringLiteral("baseline"), &Sample::peakKiB) / 1024.0;
    std::printf("\nfirst frame (median of %lld runs each)\n",
                static_cast<long long>(g_samples.value(QStringLiteral("baseline")).size()));
    std::printf("  %-9s %9s %8s %16s %14s %8s\n", "program", "frame ms", "ratio", "peak@frame MiB",
                "peak MiB", "ratio");
    // These names are the keys under which main has the samples stored; a program added there
    // needs its name here too.
    for (const char *name : {"baseline", "empty", "history"}) {
        const QString key = QString::fromLatin1(name);
        const double frame = medianOf(key, &Sample::frameMs);
        const double atFrame = medianOf(key, &Sample::peakAtFrameKiB) / 1024.0;
        const double peak = medianOf(key, &Sample::peakKiB) / 1024.0;
        // Ratios are against the baseline, so 300 ms over 120 ms prints 2.50 and the baseline's
        // own row prints 1.00. With no baseline figure the ratio prints as 0 instead of dividing
        // by zero.
        std::printf("  %-9s %9.1f %8.2f %16.1f %14.1f %8.2f\n", name, frame,
                    base > 0 ? frame / base : 0, atFrame, peak, baseMem > 0 ? peak / baseMem : 0);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The measured programs are looked up beside this one, so all of them have to be built into
    // the same folder.
    g_binDir = QCoreApplication::applicationDirPath();

    QTemporaryDir runtime;
    // A runtime folder must be accessible to its owner alone; Qt warns about one with wider
    // permissions.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    g_runtimeDir = runtime.path();
    // Lives until main returns and so outlasts every start that uses it.
    QTemporaryDir historyDir;
    g_historyDir = historyDir.path();
    std::printf("generating %d chats x %d revisions...\n", kChats, kRevisionsPerChat);
    std::fflush(stdout);
    generateHistory(g_historyDir);
    // One start to create the vault and its salt, so every measured start finds them.
    runOnce(QStringLiteral("bench_firstframe_app"), g_historyDir);

    // Combined with Iterations(1), every repetition is one program start, which gives 15 samples
    // per program.
    const int repetitions = 15;
    benchmark::RegisterBenchmark("FirstFrame/baseline",
                                 [](benchmark::State &state) {
                                     // The "baseline" in the program name makes firstFrame() pass
                                     // no data folder, so the last argument has no effect here.
                                     firstFrame(state, QStringLiteral("baseline"),
                                                QStringLiteral("bench_baseline_window"), false);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions);
    benchmark::RegisterBenchmark("FirstFrame/empty",
                                 [](benchmark::State &state) {
                                     firstFrame(state, QStringLiteral("empty"),
                                                QStringLiteral("bench_firstframe_app"), true);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions);
    benchmark::RegisterBenchmark("FirstFrame/history",
                                 [](benchmark::State &state) {
                                     // The same program as in the "empty" case; the two differ in
                                     // the data folder alone, so the gap between them is the cost
                                     // of the stored history.
                                     firstFrame(state, QStringLiteral("history"),
                                                QStringLiteral("bench_firstframe_app"), false);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the runs, as they fill the samples it reads.
    printSummary();
    return 0;
}

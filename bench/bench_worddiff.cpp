// Comparing two versions of a long prompt word by word: two 50 KB texts where about one word
// in twenty was changed (a typical revision), and two unrelated 50 KB texts (the worst case,
// where the search gives up early and shows the rest as replaced). The goal is at most 50 ms
// for the typical pair.
#include "refine/worddiff.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace quilltide;

namespace {

constexpr qsizetype kSize = 50 * 1024;

QString text(quint32 seed, int changeEvery, quint32 changeSeed) {
    static const QStringList words{"the",    "prompt", "should", "explain", "context", "clearly",
                                   "with",   "steps",  "and",    "a",       "format",  "for",
                                   "output", "model",  "answer", "user",    "goal",    "tone"};
    QRandomGenerator wordPick(seed);
    QRandomGenerator changes(changeSeed);
    QString out;
    int n = 0;
    while (out.size() < kSize) {
        QString word = words.at(wordPick.bounded(words.size()));
        if (changeEvery > 0 && changes.bounded(changeEvery) == 0)
            word = QStringLiteral("changed%1").arg(n);
        out += word;
        out += (++n % 12 == 0) ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return out;
}

void BM_TypicalRevision(benchmark::State &state) {
    const QString before = text(1, 0, 0);
    const QString after = text(1, 20, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(WordDiff::compare(before, after));
    state.counters["bytes"] = double(before.size() + after.size());
}

void BM_UnrelatedTexts(benchmark::State &state) {
    const QString before = text(1, 0, 0);
    const QString after = text(2, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(WordDiff::compare(before, after));
}

} // namespace

BENCHMARK(BM_TypicalRevision)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_UnrelatedTexts)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_MAIN();

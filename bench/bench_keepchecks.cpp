// The keep-checks after a rewrite of a 100 KB prompt: prose with placeholders, inline code,
// addresses, paths, numbers with units and quotes, plus fenced code blocks, and a result that
// rephrased the prose, kept most items and dropped a few. The goal is under 5 ms.
#include "refine/keepchecks/keepcheck.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace quilltide;

namespace {

constexpr qsizetype kSize = 100 * 1024;

// One paragraph; `n` makes its items distinct, `rewritten` rephrases it and drops every
// seventh paragraph's placeholder.
QString paragraph(int n, bool rewritten, QRandomGenerator &random) {
    static const QStringList words{"the",    "prompt", "should", "explain", "context", "clearly",
                                   "with",   "steps",  "and",    "a",       "format",  "for",
                                   "output", "model",  "answer", "user",    "goal",    "tone"};
    QString text;
    for (int w = 0; w < 40; ++w) {
        text += words.at(random.bounded(words.size()));
        text += w % 10 == 9 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    const bool drop = rewritten && n % 7 == 0;
    text += QStringLiteral("Use %1 for `field_%2`, see https://example.com/docs/%2 and "
                           "src/module%2/file.cpp; keep it under %2 ms and quote \"item %2\".\n")
                .arg(drop ? QStringLiteral("the value") : QStringLiteral("{{slot_%1}}").arg(n))
                .arg(n);
    if (n % 10 == 0)
        text += QStringLiteral("```python\ndef step_%1(x):\n    return x * %1\n```\n").arg(n);
    return text;
}

QString prompt(bool rewritten) {
    QRandomGenerator random(rewritten ? 2 : 1);
    QString text = rewritten ? QStringLiteral("You are an expert writer. Rewrite as asked.\n")
                             : QStringLiteral("please rewrite this long brief\n");
    for (int n = 0; text.size() < kSize; ++n)
        text += paragraph(n, rewritten, random);
    return text;
}

void BM_KeepChecks100KB(benchmark::State &state) {
    const QString input = prompt(false);
    const QString result = prompt(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(KeepCheck::run(input, result));
    state.counters["inputKB"] = double(input.toUtf8().size()) / 1024.0;
    state.counters["dropped"] = double(KeepCheck::run(input, result).dropped.size());
}

} // namespace

BENCHMARK(BM_KeepChecks100KB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();

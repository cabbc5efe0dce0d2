#pragma once

#include "refine/compare/comparisonpair.h"

#include <QList>
#include <QStringList>

namespace quilltide {

// The pairs a comparison can pick from, and whether one can be sent at all.
class ComparisonChoices final {
public:
    static constexpr int kMinPairs = 2;
    static constexpr int kMaxPairs = 4;
    static constexpr int kMaxRepeats = 3;

    // The current pair first, then every model of each provider that is set up (a key; Ollama
    // when in use or with installed models, given in `ollamaInstalled`), in picker order, each
    // once.
    static QList<ComparisonPair> available(const AppSettings &settings,
                                           const QStringList &ollamaInstalled);
    // The first pairs a new comparison shows: the current one and the next ones from other
    // providers where there are any, else other models; at most `count`.
    static QList<ComparisonPair> initial(const QList<ComparisonPair> &available, int count);
    // Why `pair` cannot be sent with these settings; empty when it can.
    static QString problem(const ComparisonPair &pair, const AppSettings &settings);
};

} // namespace quilltide

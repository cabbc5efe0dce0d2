#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace quilltide {

// Calls, tokens and cost of the metered calls of one provider or one model.
struct AnalyticsUsage {
    qint64 calls = 0;
    // Sum of totalTokens, a missing count adding 0.
    qint64 tokens = 0;
    // Sum of cost, a missing cost adding 0.
    double cost = 0;
    // Calls stored without a cost (no price known); their cost is never guessed.
    qint64 unpricedCalls = 0;

    bool operator==(const AnalyticsUsage &) const = default;
};

// The usage of one local calendar day.
struct AnalyticsDay {
    QDate date;
    AnalyticsUsage usage;

    bool operator==(const AnalyticsDay &) const = default;
};

// One key of a summary breakdown with its usage.
struct AnalyticsGroup {
    QString key;
    AnalyticsUsage usage;

    bool operator==(const AnalyticsGroup &) const = default;
};

// Totals over a range of metered calls, as the analytics view shows them.
struct AnalyticsSummary {
    qint64 totalCalls = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 totalTokens = 0;
    double totalCost = 0;
    // Calls whose cost is missing.
    qint64 unpricedCalls = 0;
    // Mean duration in milliseconds, not rounded; 0 without calls.
    double avgDuration = 0;
    // Keys in the order first met when reading the calls newest first.
    QList<AnalyticsGroup> byProvider;
    QList<AnalyticsGroup> byModel;
    // The days in local time that have calls, oldest first.
    QList<AnalyticsDay> daily;

    bool operator==(const AnalyticsSummary &) const = default;
};

} // namespace quilltide

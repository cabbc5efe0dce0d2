#pragma once

#include "storage/analyticssummary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>
#include <vector>

namespace quilltide {

// Folds metered calls, met in any order, into an AnalyticsSummary: totals, the provider and
// model breakdowns (keys ordered by their newest call, the later-added call first on equal
// times) and the local calendar days. Built for one pass over many rows: keys arrive as UTF-8
// views and consecutive calls of one day reuse that day's bucket.
class AnalyticsSummaryBuilder final {
public:
    // One call. `sequence` grows with the order the calls were stored in; it breaks ties
    // between keys whose newest calls share a timestamp.
    struct Call {
        QByteArrayView provider;
        QByteArrayView model;
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
        qint64 totalTokens = 0;
        std::optional<double> cost;
        qint64 duration = 0;
        qint64 timestamp = 0;
        qint64 sequence = 0;
    };

    void add(const Call &call);
    AnalyticsSummary finish();

private:
    struct Bucket {
        QString key;
        AnalyticsUsage usage;
        qint64 newest = 0;
        qint64 newestSequence = 0;
    };
    struct Breakdown {
        std::vector<Bucket> buckets;
        std::vector<QByteArray> keys;
        QHash<QByteArray, std::size_t> index;
        std::size_t last = 0;

        Bucket &bucketFor(QByteArrayView key);
        QList<AnalyticsGroup> ordered() const;
    };

    AnalyticsUsage &dayFor(qint64 timestamp);

    AnalyticsSummary m_summary;
    qint64 m_totalDuration = 0;
    Breakdown m_providers;
    Breakdown m_models;
    QHash<qint64, qsizetype> m_dayIndex;
    // The local day of the previous call, [start, end) in milliseconds.
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    qsizetype m_dayAt = -1;
};

} // namespace quilltide

/*
 * Accumulates metered calls into running totals and three breakdowns in a single pass. add()
 * updates the totals, then the provider, model and day buckets through count(); finish() computes
 * the average, puts the breakdowns in order and resets the builder. Sums saturate for tokens and
 * durations, while costs are plain doubles.
 */
#include "storage/analyticssummarybuilder.h"

#include "model/tokencount.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace quilltide {

namespace {

// Rows written by older releases may hold counts and costs no call can have: unknown.
std::optional<double> plausibleCost(const std::optional<double> &cost) {
    // A cost of 0 passes and counts as priced; a missing, negative or non-finite one counts as
    // unknown.
    if (!cost || !std::isfinite(*cost) || *cost < 0)
        return std::nullopt;
    return cost;
}

// Shared by the provider, model and day buckets, so the three follow the same rules for unknown
// costs and token counts.
void count(AnalyticsUsage &usage, const AnalyticsSummaryBuilder::Call &call) {
    ++usage.calls;
    usage.tokens = TokenCount::saturatingAdd(usage.tokens, TokenCount::orZero(call.totalTokens));
    if (const auto cost = plausibleCost(call.cost))
        usage.cost += *cost;
    else
        ++usage.unpricedCalls;
}

// Uses local time, so a day may last 23 or 25 hours where the clocks change. That is why dayFor()
// asks for the next day's start and adds no fixed length.
qint64 startOfDay(QDate date) {
    return date.startOfDay().toMSecsSinceEpoch();
}

} // namespace

// The reference holds until a new key makes the bucket vector grow, so use it before the next
// lookup in the same breakdown.
AnalyticsSummaryBuilder::Bucket &AnalyticsSummaryBuilder::Breakdown::bucketFor(QByteArrayView key) {
    // Calls in a row mostly share their provider and model, and there are few of either:
    // the previous key first, then a plain scan, hashing only when the keys are many.
    constexpr std::size_t kScanLimit = 32;
    if (last < keys.size() && QByteArrayView(keys[last]) == key)
        return buckets[last];
    std::size_t at = keys.size();
    if (keys.size() <= kScanLimit) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (QByteArrayView(keys[i]) == key) {
                at = i;
                break;
            }
        }
    } else {
        // A raw view for the lookup; the key is copied only when it is new.
        const auto found = index.constFind(QByteArray::fromRawData(key.data(), key.size()));
        if (found != index.cend())
            at = *found;
    }
    if (at == keys.size()) {
        // keys, buckets and index grow together, so one position serves all three. The index is
        // filled from the first key on and is complete once the scan limit is passed.
        keys.push_back(key.toByteArray());
        index.insert(keys.back(), at);
        Bucket bucket;
        bucket.key = QString::fromUtf8(key);
        buckets.push_back(std::move(bucket));
    }
    last = at;
    return buckets[at];
}

QList<AnalyticsGroup> AnalyticsSummaryBuilder::Breakdown::ordered() const {
    std::vector<const Bucket *> sorted;
    sorted.reserve(buckets.size());
    for (const Bucket &bucket : buckets)
        sorted.push_back(&bucket);
    // Sorting pointers leaves the buckets in place, where their positions still match keys and
    // index.
    std::sort(sorted.begin(), sorted.end(), [](const Bucket *a, const Bucket *b) {
        if (a->newest != b->newest)
            return a->newest > b->newest;
        return a->newestSequence > b->newestSequence;
    });
    QList<AnalyticsGroup> groups;
    groups.reserve(qsizetype(sorted.size()));
    for (const Bucket *bucket : sorted)
        groups.append(AnalyticsGroup{bucket->key, bucket->usage});
    return groups;
}

AnalyticsUsage &AnalyticsSummaryBuilder::dayFor(qint64 timestamp) {
    if (m_dayAt < 0 || timestamp < m_dayStart || timestamp >= m_dayEnd) {
        const QDate date = QDateTime::fromMSecsSinceEpoch(timestamp).date();
        m_dayStart = startOfDay(date);
        m_dayEnd = startOfDay(date.addDays(1));
        // Calls may return to an earlier day: Monday, Tuesday, Monday gives two days, the third
        // call finding the first bucket again.
        const auto found = m_dayIndex.constFind(date.toJulianDay());
        if (found != m_dayIndex.cend()) {
            m_dayAt = *found;
        } else {
            // The stored position stays right because daily is only appended to until finish()
            // sorts it.
            m_dayAt = m_summary.daily.size();
            m_dayIndex.insert(date.toJulianDay(), m_dayAt);
            m_summary.daily.append(AnalyticsDay{date, {}});
        }
    }
    return m_summary.daily[m_dayAt].usage;
}

void AnalyticsSummaryBuilder::add(const Call &call) {
    ++m_summary.totalCalls;
    m_summary.inputTokens =
        TokenCount::saturatingAdd(m_summary.inputTokens, TokenCount::orZero(call.inputTokens));
    m_summary.outputTokens =
        TokenCount::saturatingAdd(m_summary.outputTokens, TokenCount::orZero(call.outputTokens));
    m_summary.totalTokens =
        TokenCount::saturatingAdd(m_summary.totalTokens, TokenCount::orZero(call.totalTokens));
    if (const auto cost = plausibleCost(call.cost))
        m_summary.totalCost += *cost;
    else
        ++m_summary.unpricedCalls;
    // A negative duration adds 0 but its call still counts in the mean: 100, -50 and 200 give 300
    // / 3 = 100.
    m_totalDuration =
        TokenCount::saturatingAdd(m_totalDuration, std::max<qint64>(call.duration, 0));
    // The two buckets belong to separate breakdowns, so the second lookup cannot move the first
    // one.
    for (Bucket *bucket :
         {&m_providers.bucketFor(call.provider), &m_models.bucketFor(call.model)}) {
        count(bucket->usage, call);
        // The first call sets the marks whatever its time, because the zero defaults stand for no
        // call.
        if (bucket->usage.calls == 1 || call.timestamp > bucket->newest ||
            (call.timestamp == bucket->newest && call.sequence > bucket->newestSequence)) {
            bucket->newest = call.timestamp;
            bucket->newestSequence = call.sequence;
        }
    }
    count(dayFor(call.timestamp), call);
}

AnalyticsSummary AnalyticsSummaryBuilder::finish() {
    AnalyticsSummary summary = std::move(m_summary);
    if (summary.totalCalls > 0)
        summary.avgDuration =
            static_cast<double>(m_totalDuration) / static_cast<double>(summary.totalCalls);
    summary.byProvider = m_providers.ordered();
    summary.byModel = m_models.ordered();
    std::sort(summary.daily.begin(), summary.daily.end(),
              [](const AnalyticsDay &a, const AnalyticsDay &b) { return a.date < b.date; });
    *this = AnalyticsSummaryBuilder();
    return summary;
}

} // namespace quilltide

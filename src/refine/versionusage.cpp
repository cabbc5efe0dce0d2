/*
 * Pairs versions with metering entries in two passes over the time-sorted entries. Comparison
 * entries go first, by version id; the versions still empty then take entries by time. The claimed
 * flags keep an entry from being used in both passes.
 */
#include "refine/versionusage.h"

#include <algorithm>

namespace quilltide {

QList<std::optional<AnalyticsEntry>> VersionUsage::match(const QList<VersionEntry> &versions,
                                                         QList<AnalyticsEntry> entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const AnalyticsEntry &a, const AnalyticsEntry &b) { return a.timestamp < b.timestamp; });
    // Indexes are sorted instead of the versions, so the result keeps the caller's order.
    QList<qsizetype> order(versions.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&versions](qsizetype a, qsizetype b) {
        return versions[a].timestamp < versions[b].timestamp;
    });
    QList<std::optional<AnalyticsEntry>> found(versions.size());
    QList<bool> claimed(entries.size(), false);
    // A kept comparison answer names its version; other comparison calls made none.
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (!entries[e].comparisonRun)
            continue;
        // Claimed even when no version has its id, so the pass by time cannot hand it out.
        claimed[e] = true;
        for (qsizetype v = 0; v < versions.size(); ++v)
            if (entries[e].versionId == versions[v].id && !found[v])
                found[v] = entries[e];
    }
    for (qsizetype k = 0; k < order.size(); ++k) {
        if (found[order[k]])
            continue;
        const qint64 from = versions[order[k]].timestamp;
        // An entry saved once the next version exists is that version's.
        qint64 until = from + kWindowMs;
        // With versions at 1000 and 5000, the first one's window ends at 4999, not at 61000.
        if (k + 1 < order.size())
            until = std::min(until, versions[order[k + 1]].timestamp - 1);
        for (qsizetype e = 0; e < entries.size(); ++e) {
            const qint64 at = entries[e].timestamp;
            if (at > until)
                break;
            if (claimed[e] || at < from)
                continue;
            claimed[e] = true;
            found[order[k]] = entries[e];
            break;
        }
    }
    return found;
}

} // namespace quilltide

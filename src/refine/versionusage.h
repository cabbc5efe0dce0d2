#pragma once

#include "model/records.h"
#include "refine/versionentry.h"

#include <QList>

#include <optional>

namespace quilltide {

// Finds the metering entry of the call that made each version of a chat. Entries carry the
// chat but not the version, so an entry belongs to the version stored just before it: the
// first unclaimed entry of the chat saved within kWindowMs after the version, in time order.
// A comparison call belongs only to the version it names (the answer that was kept).
class VersionUsage final {
public:
    static constexpr qint64 kWindowMs = 60'000;

    // One slot per version, in the order of `versions`; empty where no entry fits.
    static QList<std::optional<AnalyticsEntry>> match(const QList<VersionEntry> &versions,
                                                      QList<AnalyticsEntry> entries);
};

} // namespace quilltide

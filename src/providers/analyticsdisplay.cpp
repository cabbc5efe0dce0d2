/*
 * Turns raw usage figures into the strings, colours and query bounds of the usage dashboard. Each
 * function is pure: it reads its arguments alone and shares no state, so call order does not
 * matter. Money and counts go through a fixed US English locale, so the output does not follow the
 * user's system settings. Counts feed into the unpriced-calls note through the same formatter, and
 * the hash colour indexes the name table directly.
 */
#include "providers/analyticsdisplay.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace quilltide {

namespace {

// Keeps the low 32 bits and reads them as signed, so 2^31 becomes -2^31.
std::int32_t toInt32(qint64 value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

} // namespace

QString nameColorToString(NameColor color) {
    // The order must match NameColor, whose numeric value is the index here.
    static const char *const names[] = {"blue",  "purple", "pink",    "rose", "orange",
                                        "amber", "lime",   "emerald", "cyan", "indigo"};
    return QLatin1StringView(names[static_cast<int>(color)]);
}

NameColor nameColor(const QString &name) {
    // Only the shifted term wraps to 32 bits; h itself stays exact. It grows by at most about
    // 2^31 per code unit, so 64 bits stay exact for any string Qt can hold.
    qint64 h = 0;
    for (const QChar c : name) {
        const std::int32_t shifted =
            toInt32(static_cast<qint64>(static_cast<std::uint32_t>(toInt32(h)) << 5));
        // This is h * 31 + c as long as the shift does not wrap. For "ab": h is 97 after 'a', then
        // 98 + (3104 - 97) = 3105, and 3105 % 10 = 5 gives amber.
        h = static_cast<qint64>(c.unicode()) + (static_cast<qint64>(shifted) - h);
    }
    // h can be negative after a wrap, and a negative remainder would be no valid colour.
    const qint64 magnitude = h < 0 ? -h : h;
    return static_cast<NameColor>(magnitude % 10);
}

QString formatCount(qint64 count) {
    QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(count);
}

QString formatAverageDuration(double milliseconds) {
    if (milliseconds < 1000) {
        // Halves round up, as the dashboard always has.
        return QString::number(static_cast<qint64>(std::floor(milliseconds + 0.5))) +
               QStringLiteral("ms");
    }
    return QString::number(milliseconds / 1000, 'f', 2) + QStringLiteral("s");
}

QString formatCost(double dollars) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (dollars <= 0)
        return QStringLiteral("$0.00");
    if (dollars < 0.00005)
        return QStringLiteral("<$0.0001");
    // The digits are chosen before rounding, so 0.00996 still gets four and shows as "$0.0100".
    return QStringLiteral("$") + locale.toString(dollars, 'f', dollars < 0.01 ? 4 : 2);
}

QString unpricedCallsNote(qint64 calls) {
    return formatCount(calls) + (calls == 1 ? QStringLiteral(" call without a price")
                                            : QStringLiteral(" calls without a price"));
}

QString providerUsageLabel(const QString &providerId) {
    if (providerId.isEmpty())
        return providerId;
    return providerId.left(1).toUpper() + providerId.mid(1);
}

QList<qsizetype> orderByCostDescending(const QList<double> &costs) {
    QList<qsizetype> order(costs.size());
    std::iota(order.begin(), order.end(), qsizetype{0});
    // Sorts positions, not costs, so callers can index their own buckets: {1, 3, 3} gives {1, 2,
    // 0}.
    std::stable_sort(order.begin(), order.end(),
                     [&costs](qsizetype a, qsizetype b) { return costs[a] > costs[b]; });
    return order;
}

QString analyticsPeriodToString(AnalyticsPeriod period) {
    switch (period) {
    case AnalyticsPeriod::last7Days:
        return QStringLiteral("7d");
    case AnalyticsPeriod::last30Days:
        return QStringLiteral("30d");
    case AnalyticsPeriod::allTime:
        break;
    }
    return QStringLiteral("all");
}

QString analyticsPeriodLabel(AnalyticsPeriod period) {
    switch (period) {
    case AnalyticsPeriod::last7Days:
        return QStringLiteral("Last 7 Days");
    case AnalyticsPeriod::last30Days:
        return QStringLiteral("Last 30 Days");
    case AnalyticsPeriod::allTime:
        break;
    }
    return QStringLiteral("All Time");
}

// The bound is a rolling span back from nowMs, 7 or 30 times 24 hours, not the start of a calendar
// day.
std::optional<qint64> analyticsPeriodStart(AnalyticsPeriod period, qint64 nowMs) {
    switch (period) {
    case AnalyticsPeriod::last7Days:
        return nowMs - 604'800'000;
    case AnalyticsPeriod::last30Days:
        return nowMs - 2'592'000'000;
    case AnalyticsPeriod::allTime:
        break;
    }
    return std::nullopt;
}

} // namespace quilltide

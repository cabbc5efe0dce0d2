#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quilltide {

// The ten colours provider and model names are drawn in, in hash order.
enum class NameColor { blue, purple, pink, rose, orange, amber, lime, emerald, cyan, indigo };

// The periods the usage dashboard offers.
enum class AnalyticsPeriod { last7Days, last30Days, allTime };

QString nameColorToString(NameColor color);

// The colour of a name: |h| mod 10 of a string hash over its UTF-16 code units, so one name
// always gets the same colour.
NameColor nameColor(const QString &name);

// A count with commas between groups of three digits: 12345 -> "12,345".
QString formatCount(qint64 count);

// An average call time: below 1000 ms the rounded milliseconds and "ms" (999.6 -> "1000ms"),
// otherwise seconds with two decimals and "s" (12500 -> "12.50s").
QString formatAverageDuration(double milliseconds);

// A cost in US dollars: two decimals from one cent up ("$1,234.50", "$0.75"), four below it
// ("$0.0014"), "<$0.0001" for what would round to nothing and "$0.00" for none.
QString formatCost(double dollars);

// "1 call without a price", "3 calls without a price".
QString unpricedCallsNote(qint64 calls);

// A provider id as the dashboard labels it: its first letter in upper case.
QString providerUsageLabel(const QString &providerId);

// Positions of the model buckets from highest cost to lowest; equal costs keep their order.
QList<qsizetype> orderByCostDescending(const QList<double> &costs);

// "7d", "30d" or "all", and the button labels "Last 7 Days", "Last 30 Days", "All Time".
QString analyticsPeriodToString(AnalyticsPeriod period);
QString analyticsPeriodLabel(AnalyticsPeriod period);

// The start bound of a period's summary query (none for all time); there is never an end.
std::optional<qint64> analyticsPeriodStart(AnalyticsPeriod period, qint64 nowMs);

} // namespace quilltide

/*
 * Turns the figures of an answer into short display texts, each from its arguments alone. A
 * missing optional value becomes a dash, "No price" or an empty text, so callers need no checks of
 * their own.
 */
#include "ui/compare/comparisonfiguretext.h"

#include "providers/analyticsdisplay.h"

#include <cmath>

namespace quilltide {

namespace {

QString count(const std::optional<qint64> &value) {
    return value ? formatCount(*value) : QStringLiteral("–");
}

} // namespace

QString ComparisonFigureText::duration(qint64 milliseconds) {
    // 999 gives "999 ms", 1000 gives "1.00 s" and 3104 gives "3.10 s".
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    return QStringLiteral("%1 s").arg(static_cast<double>(milliseconds) / 1000.0, 0, 'f', 2);
}

QString ComparisonFigureText::timing(const ComparisonFigures &figures) {
    return QStringLiteral("First token %1 · Total %2")
        .arg(figures.firstTokenMs ? duration(*figures.firstTokenMs) : QStringLiteral("–"),
             duration(figures.totalMs));
}

QString ComparisonFigureText::tokens(const ComparisonFigures &figures) {
    return QStringLiteral("Tokens %1 in · %2 out")
        .arg(count(figures.inputTokens), count(figures.outputTokens));
}

QString ComparisonFigureText::cost(const ComparisonFigures &figures) {
    return figures.cost ? formatCost(*figures.cost) : QStringLiteral("No price");
}

QString ComparisonFigureText::similarity(std::optional<double> share) {
    if (!share)
        return {};
    // Rounds to a whole percentage: 0.874 gives 87, and 0.875, exactly halfway at 87.5, gives 88.
    return QStringLiteral("Similarity %1%").arg(std::lround(*share * 100.0));
}

} // namespace quilltide

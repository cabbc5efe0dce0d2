/*
 * Paints one bar per calendar day and answers pointer questions about the bars. setDays expands
 * the given days to an unbroken run in m_days and picks cost or tokens as m_measure, on which the
 * bar heights, axis labels and accessible texts depend. plotRect gives the area inside the
 * margins, and barRect and barAt both divide its width by the number of days, so painting and hit
 * testing agree. The mouse handlers pass the bar under the pointer to paintEvent through
 * m_hovered.
 */
#include "ui/analytics/analyticscostchart.h"

#include "providers/analyticsdisplay.h"

#include <QHash>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quilltide {

namespace {

// The margins hold the text around the plot: axis labels on the left, dates below. The 10 pixels
// at the top leave room for the upper half of the highest axis label, whose box is 16 pixels high.
constexpr int kLeftMargin = 64;
constexpr int kRightMargin = 8;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 24;

// A fixed locale keeps day names, month names and separators the same on every system.
QLocale english() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A round step (1, 2 or 5 times a power of ten) at or above `value`.
double niceCeiling(double value) {
    // log10 has no finite result here. Returning 1 also keeps scaleMax above zero for an empty
    // chart, and barRect divides by it.
    if (value <= 0)
        return 1;
    // The power of ten at or below the value. For 37 it is 10, and the steps 10, 20, 50 stop at
    // 50; for 0.03 it is 0.01 and the result is 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (value <= step * power)
            return step * power;
    return 10 * power;
}

} // namespace

AnalyticsCostChart::AnalyticsCostChart(QWidget *parent)
    : QWidget(parent)
    , m_palette(ThemePalette::dark()) {
    setObjectName(QStringLiteral("analyticsCostChart"));
    // Without tracking, move events arrive only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Daily cost"));
}

void AnalyticsCostChart::setDays(const QList<AnalyticsDay> &days, QDate first, QDate last) {
    QHash<qint64, AnalyticsUsage> byDay;
    bool priced = false;
    double totalCost = 0;
    for (const AnalyticsDay &day : days) {
        // insert replaces an earlier entry with the same date, so each date is expected once in
        // days.
        byDay.insert(day.date.toJulianDay(), day.usage);
        // One priced call is enough: a day with 3 unpriced of 4 calls counts, a day with 4 of 4 or
        // with no calls does not.
        priced = priced || day.usage.unpricedCalls < day.usage.calls;
        totalCost += day.usage.cost;
        // A day outside the requested range widens it instead of being dropped: with first on 5
        // May and an entry on 3 May, the chart starts on 3 May.
        first = std::min(first, day.date);
        last = std::max(last, day.date);
    }
    m_days.clear();
    // Days missing from the hash get a default usage. If first lies after last, the loop adds
    // nothing and the chart stays empty.
    if (first.isValid() && last.isValid())
        for (QDate date = first; date <= last; date = date.addDays(1))
            m_days.append(AnalyticsDay{date, byDay.value(date.toJulianDay())});
    // Free local models price every call at 0: a flat line says nothing, tokens do.
    m_measure = priced && totalCost > 0 ? Measure::cost : Measure::tokens;
    setAccessibleName(m_measure == Measure::cost ? QStringLiteral("Daily cost")
                                                 : QStringLiteral("Daily tokens"));
    // The old index refers to the previous list of days. The description comes after this because
    // it reads the new m_days and m_measure.
    m_hovered = -1;
    updateAccessibleDescription();
    update();
}

// Hides QWidget::setPalette for calls through this class; paintEvent takes its colours from
// m_palette, not from the widget's palette.
void AnalyticsCostChart::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    update();
}

QString AnalyticsCostChart::tooltipFor(const AnalyticsDay &day) {
    const AnalyticsUsage &usage = day.usage;
    QString text = english().toString(day.date, QStringLiteral("ddd, MMM d, yyyy")) +
                   QLatin1Char('\n') + formatCount(usage.calls) +
                   (usage.calls == 1 ? QStringLiteral(" call") : QStringLiteral(" calls")) +
                   QStringLiteral(", ") + formatCount(usage.tokens) + QStringLiteral(" tokens");
    // A day without calls ends here; the comparison below would hold for 0 == 0 and report "no
    // price".
    if (usage.calls == 0)
        return text;
    text += QStringLiteral("\nCost: ");
    text +=
        usage.unpricedCalls == usage.calls ? QStringLiteral("no price") : formatCost(usage.cost);
    if (usage.unpricedCalls > 0 && usage.unpricedCalls < usage.calls)
        text += QStringLiteral(" (+ ") + unpricedCallsNote(usage.unpricedCalls) + QLatin1Char(')');
    return text;
}

double AnalyticsCostChart::valueOf(const AnalyticsDay &day) const {
    return m_measure == Measure::cost ? day.usage.cost : static_cast<double>(day.usage.tokens);
}

// Worked out from m_days on each call, so there is no stored scale to keep in step. A highest
// value of 37 gives a scale of 50.
double AnalyticsCostChart::scaleMax() const {
    double highest = 0;
    for (const AnalyticsDay &day : m_days)
        highest = std::max(highest, valueOf(day));
    return niceCeiling(highest);
}

QRect AnalyticsCostChart::plotRect() const {
    return rect().adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

QRect AnalyticsCostChart::barRect(int index) const {
    const QRect plot = plotRect();
    if (index < 0 || index >= m_days.size() || plot.width() <= 0)
        return {};
    // The slot stays fractional so that rounding does not add up across the bars. A plot 408 wide
    // with 30 days has slots of 13.6 and a gap of 3.4: bar 0 starts at offset 1 and bar 1 at 15.
    const double slot = static_cast<double>(plot.width()) / static_cast<double>(m_days.size());
    // Slots narrower than 6 pixels get no gap, which leaves their width to the bars.
    const double gap = slot >= 6 ? std::min(slot * 0.25, 6.0) : 0;
    const int left = plot.left() + static_cast<int>(std::floor(slot * index + gap / 2));
    const int right = plot.left() + static_cast<int>(std::floor(slot * (index + 1) - gap / 2));
    const double share = valueOf(m_days[index]) / scaleMax();
    const int height = static_cast<int>(std::round(share * plot.height()));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to rest the bar on it.
    // The width is at least 1, so long ranges still draw; a value of 0 gives height 0.
    return QRect(left, plot.bottom() - height + 1, std::max(1, right - left), height);
}

int AnalyticsCostChart::barAt(QPoint point) const {
    const QRect plot = plotRect();
    // The whole height of the widget counts, so short and empty bars can be hit too. A plot
    // without width has its right edge before its left, so this rejects every point before the
    // division.
    if (m_days.isEmpty() || point.x() < plot.left() || point.x() > plot.right() || point.y() < 0 ||
        point.y() > height())
        return -1;
    const double slot = static_cast<double>(plot.width()) / static_cast<double>(m_days.size());
    // With slots of 13.6, an offset of 100 gives 7.35 and so bar 7; the gaps belong to the slot
    // around them. The clamp keeps rounding at the right edge inside the list.
    const int index = static_cast<int>((point.x() - plot.left()) / slot);
    return std::clamp(index, 0, static_cast<int>(m_days.size()) - 1);
}

QString AnalyticsCostChart::axisText(double value) const {
    if (m_measure == Measure::cost)
        return formatCost(value);
    // Three significant digits keep the labels short: 2,500,000 reads 2.5M and 50,000 reads 50k.
    if (value >= 1'000'000)
        return english().toString(value / 1'000'000, 'g', 3) + QLatin1Char('M');
    if (value >= 1'000)
        return english().toString(value / 1'000, 'g', 3) + QLatin1Char('k');
    return formatCount(static_cast<qint64>(value));
}

QSize AnalyticsCostChart::sizeHint() const {
    return {480, 180};
}

QSize AnalyticsCostChart::minimumSizeHint() const {
    return {200, 140};
}

bool AnalyticsCostChart::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = barAt(help->pos());
        // The last argument is the area in which the tooltip stays up. It is stretched by the
        // widget's height both ways because barAt accepts any height in the column.
        if (index >= 0)
            QToolTip::showText(help->globalPos(), tooltipFor(m_days[index]), this,
                               barRect(index).adjusted(0, -height(), 0, height()));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void AnalyticsCostChart::mouseMoveEvent(QMouseEvent *event) {
    const int index = barAt(event->position().toPoint());
    // Moves arrive far more often than the bar changes, so only a change repaints.
    if (index != m_hovered) {
        m_hovered = index;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void AnalyticsCostChart::leaveEvent(QEvent *event) {
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void AnalyticsCostChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect plot = plotRect();
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);

    // Grid lines at 0, half and the top of the scale, labelled on the left.
    const double top = scaleMax();
    QColor gridColor = m_palette.border;
    for (int step = 0; step <= 2; ++step) {
        const int y = plot.bottom() - plot.height() * step / 2;
        painter.setPen(QPen(gridColor, 1));
        // The half pixel centres the one pixel pen on a pixel row; with antialiasing the line
        // would otherwise blur over two.
        painter.drawLine(QPointF(plot.left(), y + 0.5), QPointF(plot.right(), y + 0.5));
        painter.setPen(m_palette.mutedForeground);
        painter.drawText(QRect(0, y - 8, kLeftMargin - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         axisText(top * step / 2));
    }

    const QColor bar = m_palette.chart[0];
    QColor hovered = bar.lighter(m_palette.theme == EffectiveTheme::Dark ? 130 : 115);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_days.size(); ++i) {
        const QRect r = barRect(i);
        if (r.height() <= 0)
            continue;
        QPainterPath path;
        // Narrow bars get smaller corners: a width of 10 gives the full 3, a width of 3 gives 1.
        const qreal radius = std::min<qreal>(3, r.width() / 3.0);
        path.addRoundedRect(QRectF(r), radius, radius);
        painter.fillPath(path, i == m_hovered ? hovered : bar);
    }

    // The first and last day under the axis, and today's when there is room.
    if (m_days.isEmpty())
        return;
    painter.setPen(m_palette.mutedForeground);
    const QLocale locale = english();
    // The text box starts centred under the bar, then its aligned edge moves to the bar's edge,
    // held inside the plot. This also works for an empty day, since barRect still gives its
    // position and width.
    const auto label = [&](int index, Qt::Alignment align) {
        const QRect r = barRect(index);
        const QString text = locale.toString(m_days[index].date, QStringLiteral("MMM d"));
        QRect box(r.center().x() - 60, plot.bottom() + 4, 120, kBottomMargin - 4);
        if (align & Qt::AlignLeft)
            box.moveLeft(std::max(plot.left(), r.left()));
        if (align & Qt::AlignRight)
            box.moveRight(std::min(plot.right(), r.right()));
        painter.drawText(box, align | Qt::AlignTop, text);
    };
    label(0, Qt::AlignLeft);
    // With a single day, both labels would show the same date.
    if (m_days.size() > 1)
        label(static_cast<int>(m_days.size()) - 1, Qt::AlignRight);
}

void AnalyticsCostChart::updateAccessibleDescription() {
    if (m_days.isEmpty()) {
        setAccessibleDescription(QString());
        return;
    }
    // Dereferencing the result needs a non-empty list, which the early return ensures. Of equal
    // days, max_element gives the earliest.
    const auto highest = std::max_element(
        m_days.cbegin(), m_days.cend(),
        [this](const AnalyticsDay &a, const AnalyticsDay &b) { return valueOf(a) < valueOf(b); });
    const QString value = m_measure == Measure::cost
                              ? formatCost(highest->usage.cost)
                              : formatCount(highest->usage.tokens) + QStringLiteral(" tokens");
    setAccessibleDescription(QString::number(m_days.size()) + QStringLiteral(" days, highest ") +
                             value + QStringLiteral(" on ") +
                             english().toString(highest->date, QStringLiteral("MMM d")));
}

} // namespace quilltide

#pragma once

#include "storage/analyticssummary.h"
#include "ui/theme/themepalette.h"

#include <QWidget>

namespace quilltide {

// A bar per local day of what the calls of that day cost, or of their tokens when no call of
// the period has a cost to draw. Every day of the range gets a bar, days without calls an
// empty one; resting the pointer on a bar shows the day, its calls, tokens and cost.
class AnalyticsCostChart final : public QWidget {
    Q_OBJECT
public:
    enum class Measure { cost, tokens };

    explicit AnalyticsCostChart(QWidget *parent = nullptr);

    // `days` with calls (any order); the range runs from `first` to `last` inclusive.
    void setDays(const QList<AnalyticsDay> &days, QDate first, QDate last);
    void setPalette(const ThemePalette &palette);

    Measure measure() const { return m_measure; }
    // Every day of the range, oldest first.
    const QList<AnalyticsDay> &days() const { return m_days; }
    // The text shown for the bar of a day.
    static QString tooltipFor(const AnalyticsDay &day);
    // The bar under a point, or -1.
    int barAt(QPoint point) const;
    QRect barRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double valueOf(const AnalyticsDay &day) const;
    double scaleMax() const;
    QRect plotRect() const;
    QString axisText(double value) const;
    void updateAccessibleDescription();

    QList<AnalyticsDay> m_days;
    Measure m_measure = Measure::tokens;
    ThemePalette m_palette;
    int m_hovered = -1;
};

} // namespace quilltide

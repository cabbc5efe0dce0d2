#pragma once

#include "providers/analyticsdisplay.h"
#include "storage/analyticssummary.h"
#include "ui/theme/themepalette.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace quilltide {

class AnalyticsBreakdownCard;
class AnalyticsCostChart;
class AnalyticsFigureCard;
class HistoryDatabase;

// The modal "Analytics Summary" dialog: the usage of the chosen period (last 7 days, last 30
// days, all time) as figure cards, a daily cost chart and breakdowns by provider and by model.
// One dialog lives for the whole run; it keeps its period and last summary between openings
// and reloads on every opening and every change of period. A failed load keeps what was shown.
class AnalyticsDashboard final : public QDialog {
    Q_OBJECT
public:
    // Reads the summary of the calls at or after `start` (all calls without one).
    using SummaryLoader = std::function<QCoro::Task<AnalyticsSummary>(std::optional<qint64> start)>;

    AnalyticsDashboard(SummaryLoader loader, QWidget *parent = nullptr);
    // The summary from the history database, read on its thread.
    static SummaryLoader loaderFor(HistoryDatabase &database);

    void setPalette(const ThemePalette &palette);
    // The clock of the period bounds and of "today" in the chart.
    void setClock(std::function<qint64()> nowMs);

    AnalyticsPeriod period() const { return m_period; }
    bool isLoading() const { return m_loading; }
    const std::optional<AnalyticsSummary> &summary() const { return m_summary; }

    QPushButton *periodButton(AnalyticsPeriod period) const;
    // The message shown in place of the figures ("Loading analytics...", ...), or empty.
    QString message() const;
    QString messageDetail() const;
    QWidget *content() const { return m_content; }
    QList<AnalyticsFigureCard *> figureCards() const { return m_cards; }
    AnalyticsFigureCard *figureCard(const QString &caption) const;
    AnalyticsCostChart *chart() const { return m_chart; }
    QLabel *chartTitle() const { return m_chartTitle; }
    QTabWidget *tabs() const { return m_tabs; }
    AnalyticsBreakdownCard *providerCard() const { return m_providers; }
    AnalyticsBreakdownCard *modelCard() const { return m_models; }

Q_SIGNALS:
    // A load ended, with or without a summary.
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> runLoad(QPointer<AnalyticsDashboard> self, int generation,
                                 SummaryLoader loader, std::optional<qint64> start);
    void choosePeriod(AnalyticsPeriod period);
    void load();
    void finishLoad(int generation, const std::optional<AnalyticsSummary> &summary,
                    const QString &error);
    void updateBody();
    void showSummary(const AnalyticsSummary &summary);
    void updateIcons();

    SummaryLoader m_loader;
    std::function<qint64()> m_now;
    ThemePalette m_palette;
    AnalyticsPeriod m_period = AnalyticsPeriod::last7Days;
    std::optional<AnalyticsSummary> m_summary;
    bool m_loading = false;
    int m_generation = 0;

    QLabel *m_headerIcon;
    QHash<int, QPushButton *> m_periodButtons;
    QLabel *m_message;
    QLabel *m_messageDetail;
    QWidget *m_content;
    QList<AnalyticsFigureCard *> m_cards;
    QLabel *m_chartTitle;
    AnalyticsCostChart *m_chart;
    QTabWidget *m_tabs;
    AnalyticsBreakdownCard *m_providers;
    AnalyticsBreakdownCard *m_models;
};

} // namespace quilltide

/*
 * Builds the modal usage dialog and keeps it filled through asynchronous loads. Showing it or
 * changing its period calls load(), which raises m_generation and starts runLoad; that coroutine
 * awaits the loader and passes the outcome to finishLoad, which drops it if a newer load has
 * begun. updateBody then chooses between a message and the figures from m_loading and m_summary,
 * and showSummary spreads the summary over the cards, the chart and the breakdowns. The loader and
 * the clock are replaceable functions, so the dialog's own logic is tied neither to a data source
 * nor to the system time.
 */
#include "ui/analytics/analyticsdashboard.h"

#include "host/logging.h"
#include "storage/historydatabase.h"
#include "ui/analytics/analyticsbreakdowncard.h"
#include "ui/analytics/analyticscostchart.h"
#include "ui/analytics/analyticsfigurecard.h"
#include "ui/widgets/svgicons.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace quilltide {

namespace {

// Sets the order of the buttons. A period must be listed here to get a button and to have it
// restyled by choosePeriod.
constexpr AnalyticsPeriod kPeriods[] = {AnalyticsPeriod::last7Days, AnalyticsPeriod::last30Days,
                                        AnalyticsPeriod::allTime};

struct CardText {
    const char *caption;
    const char *icon;
};

// showSummary fills the cards by position, so this order must match its values array, and the cost
// must stay last because the last card receives the note on unpriced calls.
constexpr CardText kCards[] = {{"Calls", "zap"},          {"Input", "trending-up"},
                               {"Output", "trending-up"}, {"Total", "trending-up"},
                               {"Avg Time", "clock"},     {"Cost", "dollar-sign"}};

using Json = nlohmann::ordered_json;

// ordered_json keeps the keys in the order written here, where the plain json type would sort
// them.
Json usageJson(const AnalyticsUsage &usage) {
    return Json{{"calls", usage.calls},
                {"tokens", usage.tokens},
                {"cost", usage.cost},
                {"unpricedCalls", usage.unpricedCalls}};
}

// Keys in summary order, as the breakdowns list them.
Json groupsJson(const QList<AnalyticsGroup> &groups) {
    // Made an object explicitly so that an empty list prints as {} and not as null.
    Json object = Json::object();
    for (const AnalyticsGroup &group : groups)
        object[group.key.toStdString()] = usageJson(group.usage);
    return object;
}

// The summary as the debug log shows it.
QString summaryText(const AnalyticsSummary &summary) {
    Json days = Json::array();
    for (const AnalyticsDay &day : summary.daily) {
        Json entry{{"date", day.date.toString(Qt::ISODate).toStdString()}};
        // Merges the usage fields into the entry, so each day is one flat object with its date
        // first.
        entry.update(usageJson(day.usage));
        days.push_back(std::move(entry));
    }
    const Json object{
        {"totalCalls", summary.totalCalls},       {"inputTokens", summary.inputTokens},
        {"outputTokens", summary.outputTokens},   {"totalTokens", summary.totalTokens},
        {"totalCost", summary.totalCost},         {"unpricedCalls", summary.unpricedCalls},
        {"avgDuration", summary.avgDuration},     {"byProvider", groupsJson(summary.byProvider)},
        {"byModel", groupsJson(summary.byModel)}, {"daily", std::move(days)}};
    return QString::fromStdString(object.dump());
}

// Qt matches style sheet property selectors when it polishes a widget, so a property changed later
// has no visible effect until the widget is polished again.
void restyle(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// m_content is the parent of several members initialised after it, so it must stay declared before
// them in the class. The two breakdown cards start without a parent and get one when they become
// tabs.
AnalyticsDashboard::AnalyticsDashboard(SummaryLoader loader, QWidget *parent)
    : QDialog(parent)
    , m_loader(std::move(loader))
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_palette(ThemePalette::dark())
    , m_headerIcon(new QLabel(this))
    , m_message(new QLabel(this))
    , m_messageDetail(new QLabel(this))
    , m_content(new QWidget(this))
    , m_chartTitle(new QLabel(m_content))
    , m_chart(new AnalyticsCostChart(m_content))
    , m_tabs(new QTabWidget(m_content))
    , m_providers(new AnalyticsBreakdownCard(AnalyticsBreakdownCard::Keys::providers))
    , m_models(new AnalyticsBreakdownCard(AnalyticsBreakdownCard::Keys::models)) {
    setObjectName(QStringLiteral("analyticsDashboard"));
    setWindowTitle(QStringLiteral("Analytics Summary"));
    setAccessibleName(QStringLiteral("Analytics Summary"));
    setAccessibleDescription(QStringLiteral("View your API usage statistics and costs"));
    setModal(true);
    resize(960, 720);

    auto *title = new QLabel(QStringLiteral("Analytics Summary"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_headerIcon);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto *description =
        new QLabel(QStringLiteral("View your API usage statistics and costs"), this);
    description->setObjectName(QStringLiteral("dialogDescription"));

    auto *periodRow = new QHBoxLayout;
    periodRow->setSpacing(8);
    for (const AnalyticsPeriod period : kPeriods) {
        auto *button = new QPushButton(analyticsPeriodLabel(period), this);
        button->setAccessibleName(button->text());
        // Push buttons in a QDialog are auto-default, so the Enter key could otherwise trigger a
        // period button.
        button->setAutoDefault(false);
        button->setCheckable(true);
        // A click toggles a checkable button before this runs, so clicking the selected period
        // would uncheck it; choosePeriod sets every checked state again. The period is captured by
        // value because the loop variable is gone by then.
        connect(button, &QPushButton::clicked, this, [this, period] { choosePeriod(period); });
        m_periodButtons.insert(static_cast<int>(period), button);
        periodRow->addWidget(button);
    }
    periodRow->addStretch(1);

    // The figures.
    auto *cardRow = new QHBoxLayout;
    cardRow->setSpacing(10);
    for (const CardText &card : kCards) {
        auto *widget = new AnalyticsFigureCard(QString::fromLatin1(card.caption), m_content);
        // Kept on the widget so that updateIcons can draw the icon again in another colour or
        // pixel ratio.
        widget->setProperty("iconName", QString::fromLatin1(card.icon));
        m_cards.append(widget);
        cardRow->addWidget(widget, 1);
    }
    m_chartTitle->setObjectName(QStringLiteral("cardSubheading"));
    auto *chartCard = new QFrame(m_content);
    chartCard->setProperty("card", true);
    auto *chartLayout = new QVBoxLayout(chartCard);
    chartLayout->setContentsMargins(16, 12, 16, 12);
    chartLayout->addWidget(m_chartTitle);
    chartLayout->addWidget(m_chart, 1);

    m_tabs->setDocumentMode(true);
    // addTab reparents the card, so the tab widget owns it from here on.
    m_tabs->addTab(m_providers, QStringLiteral("By Provider"));
    m_tabs->addTab(m_models, QStringLiteral("By Model"));
    m_tabs->setAccessibleName(QStringLiteral("Usage breakdown"));

    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(14);
    contentLayout->addLayout(cardRow);
    contentLayout->addWidget(chartCard);
    contentLayout->addWidget(m_tabs);
    contentLayout->addStretch(1);

    m_message->setAlignment(Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("analyticsMessage"));
    m_message->setProperty("muted", true);
    m_messageDetail->setAlignment(Qt::AlignCenter);
    m_messageDetail->setObjectName(QStringLiteral("smallText"));
    m_messageDetail->setProperty("muted", true);

    // Holds the message labels and the content together in the scrolling area; updateBody decides
    // which of them is visible. It has no parent until setWidget hands it to the scroll area.
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 8, 0);
    bodyLayout->addSpacing(24);
    bodyLayout->addWidget(m_message);
    bodyLayout->addWidget(m_messageDetail);
    bodyLayout->addWidget(m_content);
    bodyLayout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("analyticsBody"));
    scroll->setWidget(body);
    // Lets the body follow the width of the viewport, as there is no horizontal scroll bar to
    // reach anything beyond it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addLayout(titleRow);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addLayout(periodRow);
    layout->addSpacing(8);
    layout->addWidget(scroll, 1);

    // These calls come last because they use the cards, buttons and labels built above.
    // choosePeriod gets the current period, so it only styles the buttons; the first load waits
    // for showEvent.
    updateIcons();
    choosePeriod(m_period);
    updateBody();
}

// The lambda holds a reference, so the database must outlive the loader and its copies, including
// the one a running runLoad keeps.
AnalyticsDashboard::SummaryLoader AnalyticsDashboard::loaderFor(HistoryDatabase &database) {
    return [&database](std::optional<qint64> start) {
        return database.getAnalyticsSummary(start);
    };
}

void AnalyticsDashboard::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_chart->setPalette(palette);
    updateIcons();
}

// Takes effect with the next load or summary shown; nothing is reloaded here.
void AnalyticsDashboard::setClock(std::function<qint64()> nowMs) {
    m_now = std::move(nowMs);
}

// Null for a period that has no button.
QPushButton *AnalyticsDashboard::periodButton(AnalyticsPeriod period) const {
    return m_periodButtons.value(static_cast<int>(period));
}

// isVisibleTo asks whether the label would be visible if the dialog were, so the message can also
// be read while the dialog is closed.
QString AnalyticsDashboard::message() const {
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

QString AnalyticsDashboard::messageDetail() const {
    return m_messageDetail->isVisibleTo(this) ? m_messageDetail->text() : QString();
}

AnalyticsFigureCard *AnalyticsDashboard::figureCard(const QString &caption) const {
    for (AnalyticsFigureCard *card : m_cards)
        if (card->caption() == caption)
            return card;
    return nullptr;
}

// The size only shrinks. With an owner of 1000 by 700, the limits are 960 and 660, so 960 by 720
// becomes 960 by 660. For a small owner the floors of 480 and 400 apply instead.
void AnalyticsDashboard::showEvent(QShowEvent *event) {
    // Large, but never larger than the window it belongs to.
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        resize(std::min(width(), std::max(480, owner->width() - 40)),
               std::min(height(), std::max(400, owner->height() - 40)));
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and do not count as an opening.
    QDialog::showEvent(event);
    // Every opening reads the summary again.
    if (!event->spontaneous())
        load();
}

void AnalyticsDashboard::choosePeriod(AnalyticsPeriod period) {
    // Compared before m_period is overwritten, since afterwards the two would always be equal.
    const bool changed = period != m_period;
    m_period = period;
    for (const AnalyticsPeriod each : kPeriods) {
        QPushButton *button = periodButton(each);
        const bool selected = each == period;
        button->setChecked(selected);
        button->setProperty("variant",
                            selected ? QStringLiteral("primary") : QStringLiteral("outline"));
        restyle(button);
    }
    // A hidden dialog only remembers the period; showEvent loads it at the next opening.
    if (changed && isVisible())
        load();
}

void AnalyticsDashboard::load() {
    // The new number makes any load still running out of date. All state is set before runLoad
    // starts, because a coroutine runs at once up to its first suspension and could even finish
    // inside the call.
    const int generation = ++m_generation;
    m_loading = true;
    updateBody();
    // The returned task is not kept; a QCoro coroutine runs on without it.
    runLoad(this, generation, m_loader, analyticsPeriodStart(m_period, m_now()));
}

// Static, with every argument taken by value, because the dialog may be deleted while the loader
// is awaited. The loader then lives in the coroutine's own frame, and self turns null.
QCoro::Task<> AnalyticsDashboard::runLoad(QPointer<AnalyticsDashboard> self, int generation,
                                          SummaryLoader loader, std::optional<qint64> start) {
    std::optional<AnalyticsSummary> summary;
    QString error;
    try {
        // An exception from the awaited task is rethrown here. summary then stays empty, which is
        // how finishLoad recognises a failure.
        summary = co_await loader(start);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (self)
        self->finishLoad(generation, summary, error);
}

void AnalyticsDashboard::finishLoad(int generation, const std::optional<AnalyticsSummary> &summary,
                                    const QString &error) {
    // A later load (another period, another opening) supersedes this one.
    if (generation != m_generation)
        return;
    m_loading = false;
    if (summary) {
        // The arguments are evaluated only when debug output is enabled for this category, so the
        // JSON text is not built otherwise.
        qCDebug(lcAnalytics).noquote() << "[Analytics] Loaded data:" << summaryText(*summary);
        m_summary = summary;
    } else {
        qCWarning(lcAnalytics).noquote() << "Failed to load analytics:" << error;
    }
    // Runs before the signal, so that receivers find the widgets already up to date.
    updateBody();
    Q_EMIT loadFinished();
}

void AnalyticsDashboard::updateBody() {
    QString message;
    QString detail;
    // Loading is tested first, so an earlier summary is hidden during a reload. The total is read
    // only once m_summary is known to hold a value.
    if (m_loading)
        message = QStringLiteral("Loading analytics...");
    else if (!m_summary)
        message = QStringLiteral("No analytics data available");
    else if (m_summary->totalCalls == 0) {
        message = QStringLiteral("No analytics data for this period");
        detail = QStringLiteral("Make some API calls to see analytics here");
    }
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_messageDetail->setText(detail);
    m_messageDetail->setVisible(!detail.isEmpty());
    // An empty message means that no branch above applied, so m_summary is set and may be
    // dereferenced.
    const bool showContent = message.isEmpty();
    if (showContent)
        showSummary(*m_summary);
    m_content->setVisible(showContent);
}

void AnalyticsDashboard::showSummary(const AnalyticsSummary &summary) {
    const QString costNote =
        summary.unpricedCalls > 0 ? unpricedCallsNote(summary.unpricedCalls) : QString();
    const QString values[] = {formatCount(summary.totalCalls),
                              formatCount(summary.inputTokens),
                              formatCount(summary.outputTokens),
                              formatCount(summary.totalTokens),
                              formatAverageDuration(summary.avgDuration),
                              formatCost(summary.totalCost)};
    // Each card but the last gets an empty note; the cost card's note is emptied too when every
    // call has a price.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setValue(values[i], i == m_cards.size() - 1 ? costNote : QString());

    // Read once, so that today and the start of the period come from the same instant.
    const qint64 now = m_now();
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    const std::optional<qint64> start = analyticsPeriodStart(m_period, now);
    // All time has no start, so the chart begins at the first day listed, or shows today alone
    // when there is none.
    const QDate first = start ? QDateTime::fromMSecsSinceEpoch(*start).date()
                              : (summary.daily.isEmpty() ? today : summary.daily.first().date);
    m_chart->setDays(summary.daily, first, today);
    // Must follow setDays, which chooses the measure that the title names.
    m_chartTitle->setText(m_chart->measure() == AnalyticsCostChart::Measure::cost
                              ? QStringLiteral("Daily cost (US dollars)")
                              : QStringLiteral("Daily tokens"));
    m_providers->setGroups(summary.byProvider);
    m_models->setGroups(summary.byModel);
}

// The colour is drawn into the pixmaps, so a new palette needs new ones. The constructor calls
// this once the cards exist, setPalette on each change.
void AnalyticsDashboard::updateIcons() {
    m_headerIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("chart-column")),
                                             m_palette.foreground, 22, devicePixelRatioF()));
    for (AnalyticsFigureCard *card : m_cards)
        card->setIcon(SvgIcons::pixmap(SvgIcons::lucide(card->property("iconName").toString()),
                                       m_palette.mutedForeground, 16, devicePixelRatioF()));
}

} // namespace quilltide

/*
 * Tests the analytics dashboard in two ways: on a real SQLite history database in a temporary
 * folder, and on a scripted source that decides what a load answers, whether it fails and when it
 * ends. The database tests check that stored calls turn into the right figures; the scripted ones
 * check the widget's states, ordering, reloading and logging. A typical test fixes the clock,
 * opens the dashboard through openAndLoad(), which waits for loadFinished, and then reads the
 * cards, the chart or the message. Warnings fail a test unless it announces them beforehand.
 */
#include "awaittask.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/nextsignal.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"
#include "ui/analytics/analyticsbreakdowncard.h"
#include "ui/analytics/analyticscostchart.h"
#include "ui/analytics/analyticsdashboard.h"
#include "ui/analytics/analyticsfigurecard.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

constexpr qint64 kDay = 86'400'000;

// A fixed "now": local noon of a day, so the period edges fall mid-day.
qint64 fixedNow() {
    // Built as local time because the expected chart dates are local days: this is December 15 in
    // whatever time zone the tests run.
    return QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
}

// Builds a call that took 500 ms and ended at `timestamp`. The two token parts always add up to
// the total, for odd numbers too: 1001 becomes 500 in and 501 out. Without `tokens` all three
// counts stay unset, which is different from 0.
AnalyticsEntry callAt(const QString &id, qint64 timestamp, ProviderId provider,
                      const QString &model, std::optional<qint64> tokens,
                      std::optional<double> cost) {
    AnalyticsEntry entry;
    entry.id = id;
    entry.provider = provider;
    entry.model = model;
    entry.inputTokens = tokens ? std::optional<qint64>(*tokens / 2) : std::nullopt;
    entry.outputTokens = tokens ? std::optional<qint64>(*tokens - *tokens / 2) : std::nullopt;
    entry.totalTokens = tokens;
    entry.cost = cost;
    entry.duration = 500;
    entry.requestTime = timestamp - 500;
    entry.responseTime = timestamp;
    entry.timestamp = timestamp;
    return entry;
}

// The real history database on a temporary folder.
struct Database {
    // The order of these members matters: they are destroyed in reverse, so the history goes
    // first, then the services it was given a pointer to, and last the folder holding the database
    // file.
    TempDataDir data;
    HostServices services;
    std::unique_ptr<HistoryDatabase> history;

    Database() {
        services.registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        history = std::make_unique<HistoryDatabase>(&services);
    }
    void save(const AnalyticsEntry &entry) { await(history->saveAnalyticsEntry(entry)); }
};

// A summary source the test scripts: what it answers, whether it fails, and when it answers.
class ScriptedSource final : public QObject {
    Q_OBJECT
public:
    AnalyticsSummary answer;
    // Empty means the load succeeds; any other text is thrown as an Error.
    QString failWith;
    // While set, a new load stops after taking its answer and goes on only at release().
    bool hold = false;
    // The start of each read in the order of the calls, so tests can check both how often the
    // dashboard read and from when.
    QList<std::optional<qint64>> starts;

    AnalyticsDashboard::SummaryLoader loader() {
        // The lambda holds a bare pointer, so the source must outlive the dashboard; the tests
        // declare it first. It only forwards to a member coroutine, because a lambda that is
        // itself a coroutine loses its captures if the closure is destroyed while it waits.
        return [this](std::optional<qint64> start) {
            return read(start);
        };
    }
    // One emission lets go of all loads held at that moment, not just the oldest.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<AnalyticsSummary> read(std::optional<qint64> start) {
        starts.append(start);
        // Answer and failure are copied before the wait, so a held load gives what was set when it
        // began, even if the test changes the fields meanwhile.
        const AnalyticsSummary result = answer;
        const QString failure = failWith;
        if (hold)
            co_await nextSignal(this, &ScriptedSource::released);
        if (!failure.isEmpty())
            throw Error(failure);
        co_return result;
    }
};

// Being shown is what starts a load, so a dashboard that is already visible is hidden first.
// Returns false when no load ends within 5 seconds.
bool openAndLoad(AnalyticsDashboard &dashboard) {
    QSignalSpy finished(&dashboard, &AnalyticsDashboard::loadFinished);
    if (dashboard.isVisible())
        dashboard.hide();
    dashboard.show();
    // A load that does not have to wait can finish inside show(), before wait() begins to listen;
    // wait() alone would then run into its timeout. The spy is therefore made before show() and
    // its count looked at first.
    return finished.count() > 0 || finished.wait(5000);
}

// `period` must differ from the one already chosen: clicking the chosen one starts no load, so
// this would wait the full 5 seconds and return false.
bool chooseAndLoad(AnalyticsDashboard &dashboard, AnalyticsPeriod period) {
    QSignalSpy finished(&dashboard, &AnalyticsDashboard::loadFinished);
    QTest::mouseClick(dashboard.periodButton(period), Qt::LeftButton);
    return finished.count() > 0 || finished.wait(5000);
}

QString figure(const AnalyticsDashboard &dashboard, const char *caption) {
    return dashboard.figureCard(QString::fromLatin1(caption))->value();
}

QStringList names(const AnalyticsBreakdownCard *card) {
    QStringList result;
    for (const AnalyticsBreakdownCard::Block &block : card->blocks())
        result << block.name;
    return result;
}

AnalyticsGroup group(const char *key, qint64 calls, double cost, qint64 unpriced = 0) {
    // Tokens are derived as 100 for each call, so group("d", 4, 0.5) carries 400 tokens.
    return AnalyticsGroup{QString::fromLatin1(key), {calls, calls * 100, cost, unpriced}};
}

} // namespace

class TestAnalyticsDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Runs before each test function and each data row. The pattern matches every warning that
        // does not begin with the size hints message, which some platform plugins print for
        // reasons unrelated to the dashboard.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    // Entries on both sides of the 7- and 30-day edges: each period counts exactly its own,
    // and the chart has a bar for every local day from the period's first day to today.
    void periodsCountTheirOwnCalls_data() {
        QTest::addColumn<AnalyticsPeriod>("period");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<int>("days");
        // The token counts are different powers of ten, so a sum shows which calls went into it:
        // 1,100 is "now" plus "7d-edge". December 8 to 15 with both ends makes 8 bars, since the
        // period starts at noon and its first day is shown as well.
        QTest::newRow("7 days") << AnalyticsPeriod::last7Days << QStringLiteral("2")
                                << QStringLiteral("1,100") << 8;
        // 100 + 1,000 + 10,000 + 1,000,000 from four calls. November 15 to December 15 covers 16 +
        // 15 = 31 days.
        QTest::newRow("30 days") << AnalyticsPeriod::last30Days << QStringLiteral("4")
                                 << QStringLiteral("1,011,100") << 31;
        // Five calls carry tokens; "long-ago" carries 0, so it changes the number of calls but not
        // this sum. September 16 to December 15 is 15 + 31 + 30 + 15 = 91 days.
        QTest::newRow("all time") << AnalyticsPeriod::allTime << QStringLiteral("5")
                                  << QStringLiteral("11,011,100") << 91;
    }

    void periodsCountTheirOwnCalls() {
        QFETCH(AnalyticsPeriod, period);
        QFETCH(QString, calls);
        QFETCH(QString, tokens);
        QFETCH(int, days);
        Database db;
        const qint64 now = fixedNow();
        const auto save = [&](const char *id, qint64 at, qint64 tokenCount) {
            db.save(callAt(QString::fromLatin1(id), at, ProviderId::openai,
                           QStringLiteral("gpt-4o-mini"), tokenCount, 0.01));
        };
        save("now", now, 100);
        // The start of a period belongs to it: a call exactly 7 days old counts, and the next one,
        // a millisecond older, does not. The pair at 30 days checks the same.
        save("7d-edge", now - 7 * kDay, 1'000);
        save("just-before-7d", now - 7 * kDay - 1, 10'000);
        save("30d-edge", now - 30 * kDay, 1'000'000);
        save("just-before-30d", now - 30 * kDay - 1, 10'000'000);
        // Long before: the all-time chart starts at this call's local day.
        save("long-ago", QDateTime(QDate(2026, 9, 16), QTime(0, 0)).toMSecsSinceEpoch(), 0);

        AnalyticsDashboard dashboard(AnalyticsDashboard::loaderFor(*db.history));
        dashboard.setClock([now] { return now; });
        QVERIFY(openAndLoad(dashboard));
        // A new dashboard opens on 7 days, so only the other periods need a click.
        if (period != AnalyticsPeriod::last7Days)
            QVERIFY(chooseAndLoad(dashboard, period));
        QCOMPARE(dashboard.period(), period);
        // "long-ago" adds a call to all time only.
        const QString expectedCalls =
            period == AnalyticsPeriod::allTime ? QStringLiteral("6") : calls;
        QCOMPARE(figure(dashboard, "Calls"), expectedCalls);
        QCOMPARE(figure(dashboard, "Total"), tokens);
        QCOMPARE(dashboard.chart()->days().size(), days);
        QCOMPARE(dashboard.chart()->days().constLast().date, QDate(2026, 12, 15));
        // Each saved call has a cost, so the chart shows cost; chartShowsTokensWithoutCosts covers
        // the other case.
        QCOMPARE(dashboard.chart()->measure(), AnalyticsCostChart::Measure::cost);
        QVERIFY(dashboard.periodButton(period)->isChecked());
        QCOMPARE(dashboard.periodButton(period)->property("variant").toString(),
                 QStringLiteral("primary"));
    }

    // A call without a price is counted, adds its tokens and is never priced: the cost sums
    // the known costs and says how many calls had none.
    void callsWithoutAPriceAreCountedNotPriced() {
        Database db;
        const qint64 now = fixedNow();
        db.save(callAt(QStringLiteral("priced"), now - 1000, ProviderId::openai,
                       QStringLiteral("gpt-4o-mini"), 2000, 0.75));
        // Tokens but no price: the 1,000 tokens go into the total, and its provider has no known
        // cost at all.
        db.save(callAt(QStringLiteral("unknown-model"), now - 2000, ProviderId::anthropic,
                       QStringLiteral("claude-haiku-4-5"), 1000, std::nullopt));
        // Neither tokens nor price, so it adds to the calls only. It shares its provider with the
        // priced call, which gives that provider a known cost and one unpriced call together.
        db.save(callAt(QStringLiteral("no-usage"), now - 3000, ProviderId::openai,
                       QStringLiteral("gpt-4o-mini"), std::nullopt, std::nullopt));

        AnalyticsDashboard dashboard(AnalyticsDashboard::loaderFor(*db.history));
        dashboard.setClock([now] { return now; });
        QVERIFY(openAndLoad(dashboard));
        QCOMPARE(figure(dashboard, "Calls"), QStringLiteral("3"));
        QCOMPARE(figure(dashboard, "Total"), QStringLiteral("3,000"));
        // callAt() gives each call 500 ms, so the average is 500 as well.
        QCOMPARE(figure(dashboard, "Avg Time"), QStringLiteral("500ms"));
        AnalyticsFigureCard *cost = dashboard.figureCard(QStringLiteral("Cost"));
        QCOMPARE(cost->value(), QStringLiteral("$0.75"));
        QCOMPARE(cost->note(), QStringLiteral("2 calls without a price"));

        const auto &providers = dashboard.providerCard()->blocks();
        QCOMPARE(names(dashboard.providerCard()),
                 (QStringList{QStringLiteral("Openai"), QStringLiteral("Anthropic")}));
        QCOMPARE(providers[0].calls, QStringLiteral("2 calls"));
        QCOMPARE(providers[0].tokens, QStringLiteral("2,000"));
        QCOMPARE(providers[0].cost, QStringLiteral("$0.75"));
        QCOMPARE(providers[0].costNote, QStringLiteral("1 call without a price"));
        QCOMPARE(providers[1].cost, QStringLiteral("No price"));
        // With no known cost the value already reads "No price", so the note stays empty.
        QCOMPARE(providers[1].costNote, QString());

        // All three calls ended within 3 seconds before noon, so they fall on the last day of the
        // chart.
        const AnalyticsDay today = dashboard.chart()->days().constLast();
        QCOMPARE(AnalyticsCostChart::tooltipFor(today),
                 QStringLiteral("Tue, Dec 15, 2026\n3 calls, 3,000 tokens\n"
                                "Cost: $0.75 (+ 2 calls without a price)"));
    }

    // Without any price the chart falls back to tokens, and so it does for free local calls.
    void chartShowsTokensWithoutCosts() {
        ScriptedSource source;
        source.answer.totalCalls = 2;
        source.answer.unpricedCalls = 1;
        // The inner numbers are calls, tokens, cost and calls without a price, in the order
        // group() uses. December 14 has one unpriced call; December 15 has one that is priced at
        // 0, like a free local call.
        source.answer.daily = {{QDate(2026, 12, 14), {1, 40, 0, 1}},
                               {QDate(2026, 12, 15), {1, 60, 0, 0}}};
        AnalyticsDashboard dashboard(source.loader());
        dashboard.setClock(fixedNow);
        QVERIFY(openAndLoad(dashboard));
        QCOMPARE(dashboard.chart()->measure(), AnalyticsCostChart::Measure::tokens);
        QCOMPARE(dashboard.chartTitle()->text(), QStringLiteral("Daily tokens"));
        QCOMPARE(dashboard.chart()->accessibleName(), QStringLiteral("Daily tokens"));
        // The source answers for two days only; the chart fills the other six of the period with
        // zeros. Index 0 is December 8, so December 14 is at 6 and December 15 at 7.
        QCOMPARE(dashboard.chart()->days().size(), 8);
        QCOMPARE(AnalyticsCostChart::tooltipFor(dashboard.chart()->days().at(6)),
                 QStringLiteral("Mon, Dec 14, 2026\n1 call, 40 tokens\nCost: no price"));
        // A day without calls gets no cost line, unlike a day whose calls have no price.
        QCOMPARE(AnalyticsCostChart::tooltipFor(dashboard.chart()->days().at(0)),
                 QStringLiteral("Tue, Dec 8, 2026\n0 calls, 0 tokens"));

        // The tallest bar fills the plot; the tooltip follows the bar under the pointer.
        dashboard.resize(900, 700);
        // The new size may reach the chart only after events have run, so the bar rectangles are
        // not read before it is wide enough.
        QTRY_VERIFY(dashboard.chart()->width() > 300);
        // Bar 7 stands for 60 tokens and bar 6 for 40.
        const QRect tallest = dashboard.chart()->barRect(7);
        const QRect lower = dashboard.chart()->barRect(6);
        QVERIFY(tallest.height() > lower.height());
        QCOMPARE(dashboard.chart()->barAt(tallest.center()), 7);
        QCOMPARE(dashboard.chart()->barAt(lower.center()), 6);
    }

    // Before any summary, while loading, an empty period; a failed load keeps what was shown.
    void emptyLoadingAndFailedStates() {
        ScriptedSource source;
        AnalyticsDashboard dashboard(source.loader());
        dashboard.setClock(fixedNow);
        QCOMPARE(dashboard.message(), QStringLiteral("No analytics data available"));

        source.failWith = QStringLiteral("disk I/O error");
        // The announced warning is exempt from the rule set in init(), and the test also fails if
        // it never comes.
        QTest::ignoreMessage(QtWarningMsg, "Failed to load analytics: disk I/O error");
        QVERIFY(openAndLoad(dashboard));
        QCOMPARE(dashboard.message(), QStringLiteral("No analytics data available"));

        source.failWith.clear();
        // With the load held, show() returns while it is still waiting, so the loading state can
        // be checked without a race.
        source.hold = true;
        dashboard.hide();
        dashboard.show();
        QCOMPARE(dashboard.message(), QStringLiteral("Loading analytics..."));
        QVERIFY(dashboard.isLoading());
        QVERIFY(!dashboard.content()->isVisible());
        QSignalSpy finished(&dashboard, &AnalyticsDashboard::loadFinished);
        // `answer` is still a default summary with 0 calls: this load succeeds, but for an empty
        // period, which gives a different message from having no summary at all.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^\\[Analytics\\] Loaded data: "
                                                               "\\{.*\"totalCalls\":0")));
        source.release();
        QVERIFY(finished.wait());
        QCOMPARE(dashboard.message(), QStringLiteral("No analytics data for this period"));
        QCOMPARE(dashboard.messageDetail(),
                 QStringLiteral("Make some API calls to see analytics here"));

        // Figures shown, then a failure: the figures stay.
        source.hold = false;
        source.answer.totalCalls = 4;
        // All time differs from the 7 days chosen so far, as chooseAndLoad() needs; the 30 days
        // below differ again.
        QVERIFY(chooseAndLoad(dashboard, AnalyticsPeriod::allTime));
        QVERIFY(dashboard.content()->isVisible());
        source.failWith = QStringLiteral("database is locked");
        QTest::ignoreMessage(QtWarningMsg, "Failed to load analytics: database is locked");
        QVERIFY(chooseAndLoad(dashboard, AnalyticsPeriod::last30Days));
        // With figures on screen the failure shows in the log only; the 4 calls are still those of
        // the all-time load.
        QCOMPARE(dashboard.message(), QString());
        QVERIFY(dashboard.content()->isVisible());
        QCOMPARE(figure(dashboard, "Calls"), QStringLiteral("4"));
    }

    // The period outlives the dialog's closing; every opening reads again, with the period's
    // start; an answer overtaken by a later load is dropped.
    void periodIsKeptAndEveryOpeningReloads() {
        ScriptedSource source;
        AnalyticsDashboard dashboard(source.loader());
        const qint64 now = fixedNow();
        dashboard.setClock([now] { return now; });
        QVERIFY(openAndLoad(dashboard));
        QVERIFY(chooseAndLoad(dashboard, AnalyticsPeriod::last30Days));
        // Choosing the period already chosen reads nothing.
        QTest::mouseClick(dashboard.periodButton(AnalyticsPeriod::last30Days), Qt::LeftButton);
        dashboard.hide();
        QVERIFY(openAndLoad(dashboard));
        QCOMPARE(dashboard.period(), AnalyticsPeriod::last30Days);
        // Three reads: the first opening, the choice of 30 days and the second opening, which
        // keeps 30 days. Had the repeated click read as well, there would be a fourth entry.
        QCOMPARE(source.starts,
                 (QList<std::optional<qint64>>{now - 7 * kDay, now - 30 * kDay, now - 30 * kDay}));

        source.hold = true;
        // Two loads are now held at once. read() takes its answer as it starts, so the all-time
        // load carries 1 call and the later 7-day load carries 2; the figure at the end tells
        // which one was used.
        source.answer.totalCalls = 1;
        QTest::mouseClick(dashboard.periodButton(AnalyticsPeriod::allTime), Qt::LeftButton);
        source.answer.totalCalls = 2;
        QTest::mouseClick(dashboard.periodButton(AnalyticsPeriod::last7Days), Qt::LeftButton);
        QSignalSpy finished(&dashboard, &AnalyticsDashboard::loadFinished);
        source.release();
        QVERIFY(finished.wait());
        // Leaves time for the overtaken load to come through too, so the count of 1 shows that it
        // does not emit loadFinished.
        QTest::qWait(20);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(figure(dashboard, "Calls"), QStringLiteral("2"));
    }

    // "By Provider" in summary order with the name colours; "By Model" by cost, ties in
    // summary order.
    void breakdownOrders() {
        ScriptedSource source;
        source.answer.totalCalls = 10;
        // openai costs more than groq (0.9 against 0.2) but comes second, so a provider card
        // sorted by cost would fail here.
        source.answer.byProvider = {group("groq", 6, 0.2), group("openai", 3, 0.9),
                                    group("anthropic", 1, 0.1)};
        // "b" and "d" tie at 0.5, "a" and "c" at 0.1. Sorting by falling cost while keeping ties
        // in this order gives b, d, a, c, e; an unstable sort could swap either pair.
        source.answer.byModel = {group("a", 1, 0.1), group("b", 2, 0.5), group("c", 3, 0.1),
                                 group("d", 4, 0.5), group("e", 0, 0.0)};
        AnalyticsDashboard dashboard(source.loader());
        dashboard.setClock(fixedNow);
        QVERIFY(openAndLoad(dashboard));
        QCOMPARE(dashboard.tabs()->tabText(0), QStringLiteral("By Provider"));
        QCOMPARE(dashboard.tabs()->tabText(1), QStringLiteral("By Model"));
        QCOMPARE(dashboard.tabs()->currentIndex(), 0);
        QCOMPARE(names(dashboard.providerCard()),
                 (QStringList{QStringLiteral("Groq"), QStringLiteral("Openai"),
                              QStringLiteral("Anthropic")}));
        const auto &providers = dashboard.providerCard()->blocks();
        QCOMPARE(providers[0].nameColor, AnalyticsBreakdownCard::colorFor(QStringLiteral("groq")));
        QCOMPARE(providers[1].nameColor, QColor(0x3b, 0x82, 0xf6)); // blue
        QCOMPARE(providers[2].nameColor, QColor(0x06, 0xb6, 0xd4)); // cyan
        QCOMPARE(names(dashboard.modelCard()),
                 (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"),
                              QStringLiteral("c"), QStringLiteral("e")}));
        // Index 1 is "d", with its 4 calls and the 400 tokens group() derives from them.
        QCOMPARE(dashboard.modelCard()->blocks()[1].calls, QStringLiteral("4 calls"));
        QCOMPARE(dashboard.modelCard()->blocks()[1].tokens, QStringLiteral("400"));
    }

    // The debug line carries the summary with its keys in summary order.
    void loadedDataIsLogged() {
        ScriptedSource source;
        source.answer.totalCalls = 2;
        source.answer.byProvider = {group("groq", 1, 0.5), group("anthropic", 1, 0.25)};
        AnalyticsDashboard dashboard(source.loader());
        // This is the check itself, as the test fails when no matching line is logged. "groq"
        // before "anthropic" is not alphabetical, so a QJsonObject, which sorts its keys, would
        // not produce a match.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral(
                                 "^\\[Analytics\\] Loaded data: \\{\"totalCalls\":2,.*"
                                 "\"byProvider\":\\{\"groq\":\\{.*\\},\"anthropic\":")));
        QVERIFY(openAndLoad(dashboard));
    }
};

// Creates the application object the widgets need before the tests run. The .moc include below is
// required because classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestAnalyticsDashboard)
#include "tst_analyticsdashboard.moc"

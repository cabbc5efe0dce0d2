#include "model/records.h"
#include "providers/analyticsdisplay.h"
#include "providers/pricing.h"

#include <QTest>

#include <cmath>

using namespace quilltide;

using Count = std::optional<qint64>;
using Cost = std::optional<double>;

class TestPricing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void calculateCost_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<Count>("input");
        QTest::addColumn<Count>("output");
        QTest::addColumn<Cost>("cost");
        using P = ProviderId;
        QTest::newRow("gpt-4o-mini, a million each")
            << int(P::openai) << "gpt-4o-mini" << Count(1'000'000) << Count(1'000'000)
            << Cost(0.75);
        QTest::newRow("groq 8b, 2000 in, 500 out")
            << int(P::groq) << "llama-3.1-8b-instant" << Count(2000) << Count(500) << Cost(0.00014);
        QTest::newRow("ollama with no counts")
            << int(P::ollama) << "anything" << Count() << Count() << Cost(0.0);
        QTest::newRow("anthropic catalogue id has no row")
            << int(P::anthropic) << "claude-haiku-4-5" << Count(10) << Count(10) << Cost();
        QTest::newRow("dated openai id has no row")
            << int(P::openai) << "gpt-5-nano-2025-08-07" << Count(10) << Count(10) << Cost();
        QTest::newRow("lookup is case-sensitive")
            << int(P::openai) << "GPT-4o" << Count(10) << Count(10) << Cost();
        QTest::newRow("missing input")
            << int(P::openai) << "gpt-4o" << Count() << Count(10) << Cost();
        QTest::newRow("missing output")
            << int(P::openai) << "gpt-4o" << Count(10) << Count() << Cost();
        QTest::newRow("same id, other provider's row")
            << int(P::vercel) << "openai/gpt-5-mini" << Count(1'000'000) << Count(0) << Cost(0.2);
        QTest::newRow("openrouter has no such row")
            << int(P::openrouter) << "openai/gpt-5-mini" << Count(1) << Count(1) << Cost();
        QTest::newRow("unknown provider") << 99 << "gpt-4o" << Count(1) << Count(1) << Cost();
    }
    void calculateCost() {
        QFETCH(int, provider);
        QFETCH(QString, model);
        QFETCH(Count, input);
        QFETCH(Count, output);
        QFETCH(Cost, cost);
        const Cost actual = quilltide::calculateCost(ProviderId(provider), model, input, output);
        QCOMPARE(actual.has_value(), cost.has_value());
        if (cost)
            QVERIFY2(std::fabs(*actual - *cost) <= 1e-15 * std::max(1.0, *cost),
                     qPrintable(QString::number(*actual, 'g', 17)));
    }

    void pricingRows() {
        QCOMPARE(getModelPricing(ProviderId::ollama, QStringLiteral("llama3.2")),
                 std::optional<ModelPricing>(ModelPricing{0, 0}));
        QCOMPARE(getModelPricing(ProviderId::anthropic, QStringLiteral("claude-sonnet-4.5")),
                 std::optional<ModelPricing>(ModelPricing{3.5, 17.5}));
        QCOMPARE(getModelPricing(ProviderId::groq, QStringLiteral("mixtral-8x7b-32768")),
                 std::optional<ModelPricing>(ModelPricing{0.24, 0.24}));
        QCOMPARE(getModelPricing(ProviderId::openai, QStringLiteral("gpt-5-mini")),
                 std::optional<ModelPricing>());
    }

    void nameColours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::newRow("openai") << "openai"
                                << "blue";
        QTest::newRow("groq") << "groq"
                              << "purple";
        QTest::newRow("anthropic") << "anthropic"
                                   << "cyan";
        QTest::newRow("empty") << ""
                               << "blue";
    }
    void nameColours() {
        QFETCH(QString, name);
        QFETCH(QString, colour);
        QCOMPARE(nameColorToString(nameColor(name)), colour);
    }

    // Long names push the hash past 32 bits; it must stay exact rather than wrap.
    void nameColourOfLongNames() {
        const QString name = QStringLiteral("anthropic/claude-sonnet-4.5-").repeated(40);
        // h computed with arbitrary precision: the shifted term wraps, h does not.
        long double h = 0;
        for (const QChar c : name) {
            const auto low = static_cast<std::uint32_t>(static_cast<std::int64_t>(h));
            const auto shifted = static_cast<std::int32_t>(low << 5);
            h = c.unicode() + (static_cast<long double>(shifted) - h);
        }
        const auto expected = static_cast<int>(std::fmod(std::fabs(h), 10.0L));
        QCOMPARE(int(nameColor(name)), expected);
    }

    void counts_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("12,345") << qint64(12345) << "12,345";
        QTest::newRow("1,000,000") << qint64(1000000) << "1,000,000";
    }
    void counts() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(formatCount(count), text);
    }

    void durations_data() {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0ms";
        QTest::newRow("half rounds up") << 12.5 << "13ms";
        QTest::newRow("999.4") << 999.4 << "999ms";
        QTest::newRow("999.6") << 999.6 << "1000ms";
        QTest::newRow("1000") << 1000.0 << "1.00s";
        QTest::newRow("1125") << 1125.0 << "1.13s";
        QTest::newRow("12500") << 12500.0 << "12.50s";
    }
    void durations() {
        QFETCH(double, ms);
        QFETCH(QString, text);
        QCOMPARE(formatAverageDuration(ms), text);
    }

    void costText_data() {
        QTest::addColumn<double>("dollars");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0.0 << QStringLiteral("$0.00");
        QTest::newRow("rounds to nothing") << 0.00004 << QStringLiteral("<$0.0001");
        QTest::newRow("below a cent") << 0.00014 << QStringLiteral("$0.0001");
        QTest::newRow("just below a cent") << 0.00995 << QStringLiteral("$0.0100");
        QTest::newRow("a cent") << 0.01 << QStringLiteral("$0.01");
        QTest::newRow("cents") << 0.75 << QStringLiteral("$0.75");
        QTest::newRow("grouped") << 1234.5 << QStringLiteral("$1,234.50");
    }

    void costText() {
        QFETCH(double, dollars);
        QFETCH(QString, text);
        QCOMPARE(formatCost(dollars), text);
    }

    void dashboardRules() {
        QCOMPARE(unpricedCallsNote(1), QStringLiteral("1 call without a price"));
        QCOMPARE(unpricedCallsNote(1200), QStringLiteral("1,200 calls without a price"));
        QCOMPARE(providerUsageLabel(QStringLiteral("openai")), QStringLiteral("Openai"));
        QCOMPARE(providerUsageLabel(QString()), QString());
        // Highest cost first; equal costs keep summary order.
        QCOMPARE(orderByCostDescending({0.1, 0.5, 0.1, 0.0, 0.5}),
                 QList<qsizetype>({1, 4, 0, 2, 3}));
        const qint64 now = 10'000'000'000;
        QCOMPARE(analyticsPeriodStart(AnalyticsPeriod::last7Days, now),
                 std::optional<qint64>(now - 604'800'000));
        QCOMPARE(analyticsPeriodStart(AnalyticsPeriod::last30Days, now),
                 std::optional<qint64>(now - 2'592'000'000));
        QCOMPARE(analyticsPeriodStart(AnalyticsPeriod::allTime, now), std::optional<qint64>());
        QCOMPARE(analyticsPeriodLabel(AnalyticsPeriod::last30Days), QStringLiteral("Last 30 Days"));
        QCOMPARE(analyticsPeriodToString(AnalyticsPeriod::allTime), QStringLiteral("all"));
    }
};

QTEST_GUILESS_MAIN(TestPricing)
#include "tst_pricing.moc"

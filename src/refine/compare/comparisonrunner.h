#pragma once

#include "providers/completiontypes.h"
#include "refine/compare/comparisonanswer.h"
#include "refine/compare/comparisonkeeper.h"
#include "refine/compare/comparisonpair.h"
#include "refine/compare/comparisonrequest.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quilltide {

class AppStore;
class CancellationToken;
class HistoryDatabase;
class HostServices;
class ProviderSlots;

// Runs one request on several provider/model pairs at once, each `repeats` times: every call
// streams into its own answer (the prompt part, title marker hidden, worked out incrementally),
// then carries its figures; a failure stays with its call. At most kPerProvider calls go to
// one provider at a time. Every call that returns an answer is metered as a comparison call;
// none is stored as a version unless kept.
class ComparisonRunner final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPerProvider = 2;

    // `host` and `database` are null outside the host: nothing is metered then.
    ComparisonRunner(AppStore &store, HostServices *host, HistoryDatabase *database,
                     QObject *parent = nullptr);
    ~ComparisonRunner() override;

    // Resolves when every call has ended. Does nothing while a run is going on.
    QCoro::Task<> run(ComparisonRequest request, QList<ComparisonPair> pairs, int repeats);
    // Ends every call still waiting or streaming: they keep their text so far and are not
    // metered.
    void stop();
    bool isRunning() const { return m_running > 0; }

    const ComparisonRequest &request() const { return m_request; }
    const QList<ComparisonPair> &pairs() const { return m_pairs; }
    int repeats() const { return m_repeats; }
    const ComparisonAnswer &answer(int column, int repeat) const;
    // How alike the finished answers of a column are; nullopt until two of them are done.
    std::optional<double> similarity(int column) const;

    // Stores one finished answer as a version (see ComparisonKeeper); once per answer.
    std::optional<KeptVersion> keep(int column, int repeat);

    // Time-outs for the calls (the command line and tests set their own).
    void setCallControl(CompletionControl control) { m_control = std::move(control); }
    // Resolves once every metering entry started so far has been saved or has failed.
    QCoro::Task<> waitForMetering();
    // The first metering entry that could not be saved; empty when none.
    const QString &meteringFailure() const { return m_meteringFailure; }

Q_SIGNALS:
    void started();
    // The shown prompt of an answer was replaced / grew by `piece` at its end.
    void answerReplaced(int column, int repeat, const QString &text);
    void answerAppended(int column, int repeat, const QString &piece);
    // State, figures, error or kept mark of an answer changed.
    void answerChanged(int column, int repeat);
    void finished();
    void meteringSettled();

private:
    QCoro::Task<> runOne(int column, int repeat, std::shared_ptr<CancellationToken> stop,
                         quint64 generation);
    ComparisonAnswer &slot(int column, int repeat);
    CompletionOptions optionsFor(const ComparisonPair &pair) const;
    void meter(int column, int repeat, const CallAnalytics &analytics);
    QCoro::Task<> saveMetering(AnalyticsEntry entry);
    void updateSimilarity(int column);

    AppStore &m_store;
    HostServices *m_host;
    HistoryDatabase *m_database;
    ProviderSlots *m_slots;
    CompletionControl m_control;

    ComparisonRequest m_request;
    QList<ComparisonPair> m_pairs;
    int m_repeats = 1;
    QList<ComparisonAnswer> m_answers;         // column by column, repeats together
    QList<std::optional<double>> m_similarity; // by column, worked out as answers finish
    std::shared_ptr<CancellationToken> m_stop;
    quint64 m_generation = 0;
    int m_running = 0;
    int m_meteringPending = 0;
    QString m_meteringFailure;
};

} // namespace quilltide

/*
 * Runs a grid of provider calls, one column per pair and one row per repeat, and reports their
 * progress through signals. run() resets the shared state and starts a runOne() coroutine for each
 * cell, which waits for a provider slot, streams into its answer, records the outcome and counts
 * itself off; the last one emits finished(). Metering is saved by separate coroutines with their
 * own counter, so a run can be finished while entries are still being written. After each wait the
 * object may be gone, which is why the coroutines hold a QPointer to it.
 */
#include "refine/compare/comparisonrunner.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "model/ids.h"
#include "providers/cancellationtoken.h"
#include "providers/pricing.h"
#include "providers/requestcompletion.h"
#include "refine/compare/answersimilarity.h"
#include "refine/compare/providerslots.h"
#include "refine/providerserver.h"
#include "refine/refinedanswer.h"
#include "refine/streamingprompt.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace quilltide {

ComparisonRunner::ComparisonRunner(AppStore &store, HostServices *host, HistoryDatabase *database,
                                   QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_host(host)
    , m_database(database)
    , m_slots(new ProviderSlots(kPerProvider, this)) {}

ComparisonRunner::~ComparisonRunner() {
    // Calls still out end at once and find this object gone; a run() awaiting them ends too.
    if (m_stop)
        m_stop->cancel();
    if (m_running > 0)
        Q_EMIT finished();
}

// With 3 repeats, column 1, repeat 2 is at 1 × 3 + 2 = 5. The reference holds only until the next
// run() replaces the list.
ComparisonAnswer &ComparisonRunner::slot(int column, int repeat) {
    return m_answers[column * m_repeats + repeat];
}

const ComparisonAnswer &ComparisonRunner::answer(int column, int repeat) const {
    return m_answers.at(column * m_repeats + repeat);
}

// Reads key and addresses from the settings when a call is created, before it queues for a slot,
// so a later change of settings does not affect it.
CompletionOptions ComparisonRunner::optionsFor(const ComparisonPair &pair) const {
    const AppSettings &settings = m_store.settings();
    CompletionOptions options;
    options.provider = pair.provider;
    options.apiKey = settings.apiKeys.key(pair.provider);
    options.model = pair.model;
    if (pair.provider == ProviderId::ollama)
        options.baseUrl = settings.ollamaBaseUrl;
    if (pair.provider == ProviderId::vercel)
        options.vercelGatewayUrl = settings.vercelGatewayUrl;
    if (pair.provider == ProviderId::openrouter)
        options.openrouterGatewayUrl = settings.openrouterGatewayUrl;
    options.systemPrompt = m_request.systemPrompt;
    return options;
}

QCoro::Task<> ComparisonRunner::run(ComparisonRequest request, QList<ComparisonPair> pairs,
                                    int repeats) {
    if (m_running > 0 || pairs.isEmpty())
        co_return;
    m_request = std::move(request);
    m_pairs = std::move(pairs);
    // Anything below one repeat counts as one, so the grid has at least one cell per pair.
    m_repeats = std::max(1, repeats);
    m_answers = QList<ComparisonAnswer>(m_pairs.size() * m_repeats);
    m_similarity = QList<std::optional<double>>(m_pairs.size());
    m_stop = std::make_shared<CancellationToken>();
    ++m_generation;
    // The full count is set before any call starts, 6 for 3 pairs × 2 repeats. A call that ends at
    // once then cannot bring it to zero while others have yet to start.
    m_running = static_cast<int>(m_answers.size());
    Q_EMIT started();
    // First answers of every pair before second ones: each provider's queue is in this order.
    for (int repeat = 0; repeat < m_repeats; ++repeat)
        for (int column = 0; column < m_pairs.size(); ++column)
            runOne(column, repeat, m_stop, m_generation);
    const QPointer self(this);
    // The count is checked before waiting: if all calls ended inside the loop above, finished()
    // has already been emitted and would not come again.
    while (self && m_running > 0)
        co_await nextSignal(this, &ComparisonRunner::finished);
}

// Only cancels the token. Each call notices it and settles on its own, so isRunning() stays true
// until the last one has.
void ComparisonRunner::stop() {
    if (m_running > 0 && m_stop)
        m_stop->cancel();
}

QCoro::Task<> ComparisonRunner::runOne(int column, int repeat,
                                       std::shared_ptr<CancellationToken> stop,
                                       quint64 generation) {
    const QPointer self(this);
    // Copied before the first wait, so the call does not depend on members that may change or
    // vanish meanwhile.
    const ComparisonPair pair = m_pairs.at(column);
    const CompletionOptions options = optionsFor(pair);
    const QString userText = m_request.userText;
    // The answer stays Waiting until the provider has a free slot. From here on, each way out with
    // the object still alive has to pass settle() exactly once, or the slot stays taken and run()
    // does not end.
    co_await m_slots->acquire(pair.provider);
    if (!self)
        co_return;
    const auto current = [&self, generation] {
        return self && self->m_generation == generation;
    };
    // The slot goes back before the count drops, so a run started from finished() finds it free. A
    // listener may also delete the runner there, so nothing touches members after settle().
    const auto settle = [&] {
        self->m_slots->release(pair.provider);
        if (--self->m_running == 0)
            Q_EMIT self->finished();
    };
    // Stopped while queued: no request is sent, and the figures stay empty.
    if (stop->isCancelled()) {
        slot(column, repeat).state = ComparisonAnswer::State::Stopped;
        Q_EMIT answerChanged(column, repeat);
        settle();
        co_return;
    }
    slot(column, repeat).state = ComparisonAnswer::State::Streaming;
    Q_EMIT answerChanged(column, repeat);

    StreamingPrompt streaming;
    QElapsedTimer clock;
    // Started after the slot was granted, so time spent in the queue is not part of the figures.
    clock.start();
    // Each piece costs its own length: the prompt part is worked out incrementally.
    CompletionTextCallback onText = [&](const QString &soFar) {
        if (!current() || soFar.isEmpty())
            return;
        ComparisonAnswer &answer = self->slot(column, repeat);
        if (!answer.figures.firstTokenMs) {
            answer.figures.firstTokenMs = clock.elapsed();
            Q_EMIT self->answerChanged(column, repeat);
        }
        // A change either replaces the shown prompt or extends it; an empty extension sends no
        // signal.
        const StreamingPrompt::Change change = streaming.update(soFar);
        if (change.replace) {
            answer.prompt = change.text;
            Q_EMIT self->answerReplaced(column, repeat, answer.prompt);
        } else if (!change.text.isEmpty()) {
            answer.prompt += change.text;
            Q_EMIT self->answerAppended(column, repeat, change.text);
        }
    };
    // A copy, so this run's token does not end up in the stored time-outs.
    CompletionControl control = m_control;
    control.cancellation = stop;
    std::optional<CompletionResult> result;
    QString failure;
    // An Error leaves the result empty, whether the call failed or was cancelled; the token tells
    // the two apart below.
    try {
        result = co_await requestCompletion(m_host, userText, options, onText, control);
    } catch (const Error &error) {
        failure = error.message();
    }
    // Members may be touched only after this check, since the object can be deleted during the
    // request.
    if (!current()) {
        if (self)
            settle();
        co_return;
    }
    ComparisonAnswer &answer = slot(column, repeat);
    answer.figures.totalMs = clock.elapsed();
    if (!result) {
        // The streamed prompt stays visible after a stop or a failure, but `text` remains empty
        // and the state is not Done, so keep() and the similarity pass over it.
        if (stop->isCancelled()) {
            answer.state = ComparisonAnswer::State::Stopped;
        } else {
            qCWarning(lcRefine).noquote() << "Comparison call failed:" << pair.key() << failure;
            answer.state = ComparisonAnswer::State::Failed;
            answer.error = ProviderServer::annotate(
                failure.isEmpty() ? QStringLiteral("Failed to refine prompt") : failure, options);
        }
    } else {
        const CallAnalytics &analytics = result->analytics;
        answer.text = result->text;
        const RefinedAnswer parsed = RefinedAnswer::parse(result->text);
        answer.title = parsed.title;
        // Listeners get the full text again only if the final parse differs from what was
        // streamed.
        if (answer.prompt != parsed.prompt) {
            answer.prompt = parsed.prompt;
            Q_EMIT answerReplaced(column, repeat, answer.prompt);
        }
        // No piece of text was streamed, so the answer came in one go and its first token counts
        // as arriving at the end.
        if (!answer.figures.firstTokenMs && !result->text.isEmpty())
            answer.figures.firstTokenMs = answer.figures.totalMs;
        answer.figures.inputTokens = analytics.inputTokens;
        answer.figures.outputTokens = analytics.outputTokens;
        answer.figures.totalTokens = analytics.totalTokens;
        answer.figures.cost =
            calculateCost(pair.provider, pair.model, analytics.inputTokens, analytics.outputTokens);
        // The order matters: meter() reads the cost set above, and updateSimilarity() counts only
        // answers that are already Done.
        answer.state = ComparisonAnswer::State::Done;
        meter(column, repeat, analytics);
        if (m_repeats > 1)
            updateSimilarity(column);
    }
    Q_EMIT answerChanged(column, repeat);
    settle();
}

// A column outside the list gives nullopt too.
std::optional<double> ComparisonRunner::similarity(int column) const {
    return m_similarity.value(column);
}

// Works the column out afresh from its finished answers, comparing the parsed prompts and not the
// titles. With one finished answer the result is still nullopt.
void ComparisonRunner::updateSimilarity(int column) {
    QStringList answers;
    for (int repeat = 0; repeat < m_repeats; ++repeat) {
        const ComparisonAnswer &one = answer(column, repeat);
        if (one.state == ComparisonAnswer::State::Done && !one.text.isEmpty())
            answers.append(one.prompt);
    }
    m_similarity[column] = AnswerSimilarity::across(answers);
}

std::optional<KeptVersion> ComparisonRunner::keep(int column, int repeat) {
    if (column < 0 || column >= m_pairs.size() || repeat < 0 || repeat >= m_repeats)
        return std::nullopt;
    ComparisonAnswer &answer = slot(column, repeat);
    if (answer.state != ComparisonAnswer::State::Done || answer.kept)
        return std::nullopt;
    std::optional<KeptVersion> kept =
        ComparisonKeeper::keep(m_store, m_database, m_request, m_pairs.at(column), answer);
    // The mark is set only after a successful store, so a keep that returned nothing can be tried
    // again.
    if (kept) {
        answer.kept = true;
        // A second kept answer is a rerun of the chat the first one made or extended: the
        // same input and template as its last version.
        m_request.chatId = kept->chatId;
        m_request.changeType = ChangeType::rerun;
        Q_EMIT answerChanged(column, repeat);
    }
    return kept;
}

void ComparisonRunner::meter(int column, int repeat, const CallAnalytics &analytics) {
    if (!m_host || !m_database) {
        qCInfo(lcAnalytics).noquote() << "[Analytics] Not running inside the host; skipping save";
        return;
    }
    const ComparisonPair &pair = m_pairs.at(column);
    AnalyticsEntry entry;
    entry.id = newUuid();
    entry.inputTokens = analytics.inputTokens;
    entry.outputTokens = analytics.outputTokens;
    entry.totalTokens = analytics.totalTokens;
    entry.model = pair.model;
    entry.provider = pair.provider;
    entry.requestTime = analytics.requestTime;
    entry.responseTime = analytics.responseTime;
    entry.duration = analytics.duration;
    entry.cost = slot(column, repeat).figures.cost;
    entry.timestamp = nowMs();
    entry.comparisonRun = true;
    // The id is noted before the save ends, so keep() can link the entry even while it is being
    // written.
    slot(column, repeat).meteringId = entry.id;
    // Counted before the save starts, because the coroutine runs at once and may finish within the
    // call.
    ++m_meteringPending;
    saveMetering(std::move(entry));
}

// A failed save counts down like a successful one, so waitForMetering() does not hang on it. Only
// the first failure message is kept, and later runs do not clear it.
QCoro::Task<> ComparisonRunner::saveMetering(AnalyticsEntry entry) {
    const QPointer self(this);
    QString failure;
    try {
        co_await m_database->saveAnalyticsEntry(std::move(entry));
    } catch (const Error &error) {
        failure = error.message();
        qCWarning(lcAnalytics).noquote()
            << "[Analytics] Failed to save comparison analytics:" << failure;
    }
    if (!self)
        co_return;
    if (!failure.isEmpty() && m_meteringFailure.isEmpty())
        m_meteringFailure = failure;
    if (--m_meteringPending == 0)
        Q_EMIT meteringSettled();
}

// Returns at once when nothing is pending. The loop checks again after each signal, as new entries
// may have been started meanwhile.
QCoro::Task<> ComparisonRunner::waitForMetering() {
    const QPointer self(this);
    while (self && m_meteringPending > 0)
        co_await nextSignal(this, &ComparisonRunner::meteringSettled);
}

} // namespace quilltide

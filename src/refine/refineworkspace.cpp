/*
 * Runs the model calls behind a prompt editor and files their answers in the store. refine()
 * starts a chat; once one is active, it, revise() and retryKeeping() go through runRevision(),
 * which adds a version, and compress() adds one by a path of its own. Each path sets its busy
 * flag, remembers the text to restore, streams into the result, stores the answer and clears the
 * flag. m_openRequest numbers what the panes show: a call notes it at the start and passes it to
 * stillShows() before writing to them, while storing goes ahead regardless.
 */
#include "refine/refineworkspace.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "model/ids.h"
#include "model/recordsjson.h"
#include "providers/cancellationtoken.h"
#include "providers/pricing.h"
#include "providers/requestcompletion.h"
#include "refine/compression.h"
#include "refine/keepchecks/keepcheck.h"
#include "refine/keepchecks/keepsummary.h"
#include "refine/providerserver.h"
#include "refine/refinedanswer.h"
#include "refine/streamingprompt.h"
#include "refine/toastsink.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"

namespace quilltide {

namespace {

const QString kNoTemplate =
    QStringLiteral("Error: No system prompt selected. Please select a prompt template.");
// Below this many characters compress() warns, but still makes the call.
constexpr int kShortPrompt = 100;

// A null `before` or `saved` means that step is not logged, as for compression; `failed` is set
// for each action.
struct AnalyticsLines {
    const char *before;
    const char *saved;
    const char *failed;
};

AnalyticsLines linesFor(RefineWorkspace::Action action) {
    switch (action) {
    case RefineWorkspace::Action::Revise:
        return {"[Analytics] Saving analytics entry (revision)...",
                "[Analytics] Revision entry saved successfully",
                "[Analytics] Failed to save revision analytics:"};
    case RefineWorkspace::Action::Compress:
        return {nullptr, nullptr, "[Analytics] Failed to save compression analytics:"};
    case RefineWorkspace::Action::Refine:
        break;
    }
    return {"[Analytics] Saving analytics entry...", "[Analytics] Entry saved successfully",
            "[Analytics] Failed to save analytics:"};
}

// Saves the entry in the background; a failure never reaches the stored chat. Answers the
// failure's message, empty when saved.
QCoro::Task<QString> saveAnalytics(HistoryDatabase *database, AnalyticsEntry entry,
                                   AnalyticsLines lines) {
    try {
        co_await database->saveAnalyticsEntry(std::move(entry));
        if (lines.saved)
            qCInfo(lcAnalytics).noquote() << lines.saved;
    } catch (const Error &error) {
        // Handing the message back instead of letting the Error out lets trackAnalytics() reach
        // the line that lowers its count.
        qCWarning(lcAnalytics).noquote() << lines.failed << error.message();
        co_return error.message();
    }
    co_return QString();
}

// Not a member: the save may end after the workspace is gone.
QCoro::Task<> trackAnalytics(std::shared_ptr<RefineWorkspace::PendingAnalytics> pending,
                             HistoryDatabase *database, AnalyticsEntry entry,
                             AnalyticsLines lines) {
    const QString failure = co_await saveAnalytics(database, std::move(entry), lines);
    // Of several failures the first is kept.
    if (!failure.isEmpty() && pending->failure.isEmpty())
        pending->failure = failure;
    // Only the last of overlapping saves emits: with two running, the first to end leaves the
    // count at 1 and stays silent.
    if (--pending->count == 0 && pending->workspace)
        Q_EMIT pending->workspace->analyticsSettled();
}

} // namespace

// Without a host or database, analytics entries are not saved, and without a toast sink the toasts
// are dropped.
RefineWorkspace::RefineWorkspace(AppStore &store, HostServices *host, HistoryDatabase *database,
                                 ToastSink *toasts, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_host(host)
    , m_database(database)
    , m_toasts(toasts)
    , m_pendingAnalytics(std::make_shared<PendingAnalytics>(PendingAnalytics{0, this, {}})) {
    // A chat that lost versions elsewhere keeps a valid selection; a chat deleted elsewhere
    // leaves its texts behind as a draft.
    connect(&m_store, &AppStore::historyChanged, this, [this] {
        if (!m_activeChatId)
            return;
        if (!m_store.getHistoryItem(*m_activeChatId)) {
            leaveDeletedChat();
            return;
        }
        // Index 3 with three versions left becomes 2, the last valid one.
        const qsizetype count = versions().size();
        if (count > 0 && m_selectedIndex >= count) {
            m_selectedIndex = static_cast<int>(count - 1);
            Q_EMIT stateChanged();
        }
    });
}

void RefineWorkspace::setInputText(const QString &text) {
    // An editor that writes the same text back causes no second signal, which ends the round trip.
    if (text == m_inputText)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged(m_inputText);
}

void RefineWorkspace::setResultText(const QString &text) {
    if (text == m_resultText)
        return;
    m_resultText = text;
    Q_EMIT resultTextReplaced(m_resultText);
}

// Unlike setResultText(), this signals even when the text is the same.
void RefineWorkspace::replaceResult(const QString &text) {
    m_resultText = text;
    Q_EMIT resultTextReplaced(m_resultText);
}

// The signal carries only the new piece, so a listener must already hold the text before it.
void RefineWorkspace::appendResult(const QString &text) {
    if (text.isEmpty())
        return;
    m_resultText += text;
    Q_EMIT resultTextAppended(text);
}

// `streaming` is captured by reference and must live as long as the callback may run; refine() and
// runRevision() keep it in their coroutine frame across the call. The view number is taken here,
// with no suspension between this and the callers' own copy, so both stand for the same panes.
CompletionTextCallback RefineWorkspace::showStreamed(StreamingPrompt &streaming) {
    // The stream may outlive the workspace (its window closed), or the panes may show another
    // chat by now: the rest then goes nowhere.
    return [self = QPointer(this), &streaming, view = m_openRequest](const QString &soFar) {
        if (!self || !self->stillShows(view))
            return;
        const StreamingPrompt::Change change = streaming.update(soFar);
        if (change.replace)
            self->replaceResult(change.text);
        else
            self->appendResult(change.text);
    };
}

void RefineWorkspace::toast(ToastKind kind, const QString &title, const QString &description,
                            int durationMs) {
    if (m_toasts)
        m_toasts->showToast(kind, title, description, durationMs);
}

QList<VersionEntry> RefineWorkspace::versions() const {
    if (!m_activeChatId)
        return {};
    const HistoryItem *chat = m_store.getHistoryItem(*m_activeChatId);
    return chat ? VersionEntry::fromChat(*chat) : QList<VersionEntry>();
}

bool RefineWorkspace::isReady(Action action) const {
    const AppSettings &settings = m_store.settings();
    const QString key = m_store.getActiveApiKey();
    // Ollama is the one provider that may run without a key.
    if (settings.provider != ProviderId::ollama && key.isEmpty())
        return false;
    // Vercel has no default gateway to fall back on.
    if (settings.provider == ProviderId::vercel && settings.vercelGatewayUrl.isEmpty())
        return false;
    if (action == Action::Refine)
        return !m_inputText.trimmed().isEmpty();
    // runRevision() and compress() dereference m_activeChatId without a test of their own, so
    // their callers' checks have to ensure that a chat is active.
    return m_activeChatId.has_value() && !m_resultText.trimmed().isEmpty();
}

bool RefineWorkspace::hasUnsavedEdit() const {
    // While m_refining is set the result holds a partial answer, which would otherwise pass for an
    // edit and could be saved over the selected version.
    if (!m_activeChatId || m_refining)
        return false;
    const QList<VersionEntry> entries = versions();
    if (m_selectedIndex < 0 || m_selectedIndex >= entries.size())
        return false;
    return m_resultText != entries.at(m_selectedIndex).content;
}

// Only the chosen provider's own URL field is filled from the settings; m_apiBase is passed on for
// each provider. reportFailure() gets the same options, so the server it names is taken from what
// the call was given, even if the settings change meanwhile.
CompletionOptions RefineWorkspace::completionOptions(const QString &systemPrompt) const {
    const AppSettings &settings = m_store.settings();
    CompletionOptions options;
    options.provider = settings.provider;
    options.apiKey = m_store.getActiveApiKey();
    options.model = settings.model;
    if (settings.provider == ProviderId::ollama)
        options.baseUrl = settings.ollamaBaseUrl;
    if (settings.provider == ProviderId::vercel)
        options.vercelGatewayUrl = settings.vercelGatewayUrl;
    if (settings.provider == ProviderId::openrouter)
        options.openrouterGatewayUrl = settings.openrouterGatewayUrl;
    options.apiBase = m_apiBase;
    options.systemPrompt = systemPrompt;
    return options;
}

// Gives no result in two cases: the call was stopped, or the workspace was deleted. Callers keep
// their own QPointer to tell these apart, because only after a stop may they touch members. Other
// failures leave as Error.
QCoro::Task<std::optional<CompletionResult>>
RefineWorkspace::stoppableCompletion(QString userText, CompletionOptions options,
                                     CompletionTextCallback onText) {
    // A new token for each call, since a cancelled one would stop the next call too. It is shared,
    // so the request keeps it when m_stopToken moves on.
    auto token = std::make_shared<CancellationToken>();
    m_stopToken = token;
    CompletionControl control = m_control;
    control.cancellation = token;
    // Deleted during the call, the workspace is not touched again; callers check too.
    const QPointer alive(this);
    std::optional<CompletionResult> result;
    try {
        result = co_await requestCompletion(m_host, std::move(userText), std::move(options),
                                            std::move(onText), std::move(control));
    } catch (const Error &) {
        // An Error from a call the user stopped is expected and swallowed. If the workspace is
        // gone it goes on to the caller, whose catch block checks for that first.
        if (!alive || !token->isCancelled())
            throw;
    }
    if (!alive)
        co_return std::nullopt;
    // m_stopToken belongs to the latest call. If another has put its token here, clearing it would
    // leave stop() with nothing to cancel.
    if (m_stopToken == token)
        m_stopToken.reset();
    // Tested after the catch block, so an answer that arrived in full despite the stop is dropped
    // as well.
    if (token->isCancelled()) {
        toast(ToastKind::Info, QStringLiteral("Stopped"), QString(), 3000);
        co_return std::nullopt;
    }
    co_return result;
}

// This only requests the stop. The busy flag stays set until the waiting coroutine resumes and
// finishes.
void RefineWorkspace::stop() {
    if (isBusy() && m_stopToken)
        m_stopToken->cancel();
}

// The input the newest version was made from, which runRevision() compares with the input pane. A
// version with no recorded input falls back to the chat's original prompt.
QString RefineWorkspace::referenceInput(const QList<VersionEntry> &entries,
                                        const HistoryItem &chat) const {
    const QString last = entries.isEmpty() ? QString() : entries.last().inputPrompt;
    return last.isEmpty() ? chat.originalPrompt.toString() : last;
}

// The log gets the bare message, the user the one with the server. The signal goes out even if the
// panes have moved on; only the restore depends on the view. Callers clear their busy flag
// afterwards, so listeners still find it set.
void RefineWorkspace::reportFailure(const char *logLine, const QString &fallback,
                                    const QString &message, const QString &restore,
                                    const CompletionOptions &options, quint64 view) {
    qCCritical(lcRefine).noquote() << logLine << message;
    // "Connection refused" alone does not say where: the message names the server.
    m_lastError = ProviderServer::annotate(message.isEmpty() ? fallback : message, options);
    if (stillShows(view))
        replaceResult(restore);
    Q_EMIT providerError(m_lastError);
}

QCoro::Task<> RefineWorkspace::refine() {
    if (m_refining || !isReady(Action::Refine))
        co_return;
    // An active chat gets a new version only while its result has text. With a blank result, the
    // code below sends the input and starts another chat.
    if (m_activeChatId && !m_resultText.trimmed().isEmpty()) {
        co_await runRevision(false);
        co_return;
    }

    // Set before the first suspension, so a second click during the call is turned away by the
    // check at the top.
    m_refining = true;
    Q_EMIT stateChanged();
    // Has to be read before the next line clears it; a failed call puts it back.
    const QString restore = m_resultText;
    replaceResult(QString());
    // The pointer leads into the store, which may change during the call, so the content is copied
    // out now.
    const SystemPrompt *selected = m_store.getSelectedPrompt();
    const QString systemPrompt = selected ? selected->content : QString();
    if (systemPrompt.isEmpty()) {
        replaceResult(kNoTemplate);
        m_refining = false;
        Q_EMIT stateChanged();
        co_return;
    }

    // The user may go on typing during the call; the chat must record the text that was sent.
    const QString input = m_inputText;
    const CompletionOptions options = completionOptions(systemPrompt);
    const quint64 view = m_openRequest;
    StreamingPrompt streaming;
    CompletionTextCallback onText = showStreamed(streaming);
    // Deleted during the call, the workspace is not touched again and stores nothing.
    const QPointer alive(this);
    try {
        const std::optional<CompletionResult> answer =
            co_await stoppableCompletion(input, options, onText);
        if (!alive)
            co_return;
        if (!answer) {
            // The text so far stays; without a chat there is nothing to save it to yet.
        } else if (const RefinedAnswer parsed = RefinedAnswer::parse(answer->text);
                   !parsed.prompt.isEmpty()) {
            const CompletionResult &result = *answer;
            const HistoryItem chat =
                m_store.addToHistory(input, parsed.prompt, parsed.title, options.model);
            // Stored either way; the panes take it only if they still show this draft.
            if (stillShows(view)) {
                replaceResult(parsed.prompt);
                m_activeChatId = chat.id;
                m_selectedIndex = 0;
            }
            // The check is attached to stored version 0, so the chat has to exist first. It runs
            // before chatCreated, so listeners find the report in place.
            checkKept(chat.id, 0, input, parsed.prompt);
            Q_EMIT chatCreated(chat.id);
            recordAnalytics(chat.id, result.analytics, Action::Refine);
        } else if (stillShows(view)) {
            // An answer without content clears what was streamed, and no chat is created.
            replaceResult(QString());
        }
    } catch (const Error &error) {
        if (!alive)
            co_return;
        reportFailure("Failed to refine prompt:", QStringLiteral("Failed to refine prompt"),
                      error.message(), restore, options, view);
    }
    // Success, stop and failure all come through here. Only the returns after a deletion skip it,
    // as there is no member left to write.
    m_refining = false;
    Q_EMIT stateChanged();
}

QCoro::Task<> RefineWorkspace::revise() {
    if (m_refining || !isReady(Action::Revise))
        co_return;
    co_await runRevision(true);
}

QCoro::Task<> RefineWorkspace::retryKeeping() {
    if (m_refining || !isReady(Action::Revise))
        co_return;
    // The report belongs to the selected version, not the newest. It also proves that the index is
    // in range, which the at() below relies on.
    const std::optional<KeepReport> report = keepReport(m_selectedIndex);
    if (!report || !report->hasDropped())
        co_return;
    const VersionEntry entry = versions().at(m_selectedIndex);
    // What the version was made from, so the items it lost are there to keep.
    const QString source = entry.inputPrompt.isEmpty() ? m_resultText : entry.inputPrompt;
    co_await runRevision(true, KeepSummary::retryInstruction(*report), source);
}

// Answers nothing for a bad index or an unchecked version, and also hides stored reports while the
// setting is off.
std::optional<KeepReport> RefineWorkspace::keepReport(int index) const {
    if (!m_store.settings().keepChecks)
        return std::nullopt;
    const QList<VersionEntry> entries = versions();
    if (index < 0 || index >= entries.size() || !entries.at(index).keepCheck)
        return std::nullopt;
    return KeepReport::fromText(*entries.at(index).keepCheck);
}

void RefineWorkspace::checkKept(const QString &chatId, int index, const QString &sent,
                                const QString &result) {
    if (!m_store.settings().keepChecks)
        return;
    // Kept as text with the version; keepReport() turns it back into a report.
    m_store.setKeepCheck(chatId, index, KeepCheck::run(sent, result).toText());
}

// Needs an active chat, which the callers have checked. `instruction` is added to the template for
// this one call, and `source`, when given, is sent in place of the text chosen from the panes.
QCoro::Task<> RefineWorkspace::runRevision(bool reviseAction, QString instruction,
                                           std::optional<QString> source) {
    const char *logLine = reviseAction ? "Failed to revise prompt:" : "Failed to refine prompt:";
    const QString fallback = reviseAction ? QStringLiteral("Failed to revise prompt")
                                          : QStringLiteral("Failed to refine prompt");
    m_refining = true;
    Q_EMIT stateChanged();
    const QString restore = m_resultText;
    replaceResult(QString());
    const SystemPrompt *selected = m_store.getSelectedPrompt();
    QString systemPrompt = selected ? selected->content : QString();
    // An instruction is not added to an empty template: the sum would no longer be empty and would
    // slip past the missing template check below.
    if (!systemPrompt.isEmpty() && !instruction.isEmpty())
        systemPrompt += QStringLiteral("\n\n") + instruction;
    const QString templateId = selected ? selected->id : QString();
    const QString templateName = selected ? selected->name : QString();
    const QString chatId = *m_activeChatId;
    // Used only up to the call. Afterwards the chat is looked up again by id, since it may have
    // been changed or deleted.
    const HistoryItem *chat = m_store.getHistoryItem(chatId);
    if (systemPrompt.isEmpty() || !chat) {
        // With the chat gone the old text returns; with only the template missing the pane shows
        // the error text.
        replaceResult(chat ? kNoTemplate : restore);
        m_refining = false;
        Q_EMIT stateChanged();
        co_return;
    }

    const QList<VersionEntry> entries = VersionEntry::fromChat(*chat);
    // Changes are measured against the newest version, whichever one is selected. last() needs at
    // least one entry from fromChat().
    const VersionEntry last = entries.last();
    const QString reference = referenceInput(entries, *chat);
    const QString input = m_inputText;
    const bool inputChanged = input != reference;
    const bool frameworkChanged = templateId != last.systemPromptId;
    // If input "A" led to "B" and the input still reads "A", "B" is sent, with any edits made to
    // it. If it now reads "A2", that is sent instead.
    const QString userText = source.value_or(inputChanged ? input : restore);
    const CompletionOptions options = completionOptions(systemPrompt);
    const quint64 view = m_openRequest;
    StreamingPrompt streaming;
    CompletionTextCallback onText = showStreamed(streaming);
    const QPointer alive(this);
    try {
        const std::optional<CompletionResult> answer =
            co_await stoppableCompletion(userText, options, onText);
        if (!alive)
            co_return;
        if (!answer) {
            // The text so far stays as an unsaved edit of the selected version.
        } else if (const RefinedAnswer parsed = RefinedAnswer::parse(answer->text);
                   parsed.prompt.isEmpty()) {
            // Blanks or markers alone are refused as an empty answer is.
            if (stillShows(view))
                replaceResult(QString());
        } else if (!m_store.getHistoryItem(chatId)) {
            // Deleted meanwhile: the answer stays in the draft, and nothing claims it was saved.
            if (stillShows(view))
                replaceResult(parsed.prompt);
        } else {
            const CompletionResult &result = *answer;
            // Stays a rerun when neither the input nor the template differs from the newest
            // version; no toast is shown then.
            ChangeType changeType = ChangeType::rerun;
            if (inputChanged && frameworkChanged) {
                changeType = ChangeType::both;
                toast(ToastKind::Info, QStringLiteral("Input and framework changed"),
                      QStringLiteral("Refining with new input and framework"), 3000);
            } else if (inputChanged) {
                changeType = ChangeType::input;
                toast(ToastKind::Info, QStringLiteral("Input prompt changed"),
                      QStringLiteral("Refining with updated input"), 3000);
            } else if (frameworkChanged) {
                changeType = ChangeType::framework;
                toast(ToastKind::Info, QStringLiteral("Framework changed"),
                      QStringLiteral("Switched to ") + templateName, 3000);
            }
            // Refine records the input pane even when it sent the old result. Revise and a keep
            // retry record the text that was really sent.
            const QString recordedInput = reviseAction ? userText : input;
            m_store.addRevision(chatId, parsed.prompt, options.model, recordedInput, templateId,
                                templateName, changeType);
            if (stillShows(view))
                replaceResult(parsed.prompt);
            if (const HistoryItem *updated = m_store.getHistoryItem(chatId)) {
                // Version 0 is the original answer, so with two revisions after the add, the new
                // one has index 2, equal to the count.
                const int added = static_cast<int>(updated->revisions.size());
                if (stillShows(view) && m_activeChatId == chatId)
                    m_selectedIndex = added;
                // Compared with the text the model was given, which need not be the recorded
                // input.
                checkKept(chatId, added, userText, parsed.prompt);
            }
            recordAnalytics(chatId, result.analytics,
                            reviseAction ? Action::Revise : Action::Refine);
        }
    } catch (const Error &error) {
        if (!alive)
            co_return;
        reportFailure(logLine, fallback, error.message(), restore, options, view);
    }
    m_refining = false;
    Q_EMIT stateChanged();
}

QCoro::Task<> RefineWorkspace::compress() {
    if (m_compressing || !isReady(Action::Compress))
        co_return;
    const QList<VersionEntry> entries = versions();
    // The selected version decides this, even if its text has been edited in the pane.
    if (m_selectedIndex >= 0 && m_selectedIndex < entries.size() &&
        entries.at(m_selectedIndex).isCompressed) {
        toast(ToastKind::Info, QStringLiteral("Already compressed"),
              QStringLiteral("This version is already compressed"), 3000);
        co_return;
    }
    const QString original = m_resultText;
    const qsizetype before = original.size();
    if (before < kShortPrompt)
        toast(ToastKind::Warning, QStringLiteral("Prompt already concise"),
              QStringLiteral("This prompt is already very short. Compression may not be "
                             "beneficial."),
              4000);

    m_compressing = true;
    Q_EMIT stateChanged();
    replaceResult(QString());
    const QString chatId = *m_activeChatId;
    // The template is only recorded with the new version. The call itself runs on Compression's
    // own system prompt.
    const SystemPrompt *selected = m_store.getSelectedPrompt();
    const QString templateId = selected ? selected->id : QString();
    const QString templateName = selected ? selected->name : QString();
    const CompletionOptions options = completionOptions(Compression::systemPrompt());
    const quint64 view = m_openRequest;
    // Compressed prompts are short, so cleaning the whole text per event costs little.
    const QPointer alive(this);
    // Holds its values by copy and needs nothing from this frame. Each event replaces the whole
    // pane, because the cleaned text is not assumed to continue the one before.
    CompletionTextCallback onText = [alive, view](const QString &soFar) {
        if (alive && alive->stillShows(view))
            alive->replaceResult(Compression::clean(soFar));
    };
    try {
        const std::optional<CompletionResult> answer =
            co_await stoppableCompletion(original, options, onText);
        if (!alive)
            co_return;
        const bool shown = stillShows(view);
        // After a stop this is skipped: the part streamed so far stays in the pane and no version
        // is added.
        if (answer && !answer->text.isEmpty()) {
            const CompletionResult &result = *answer;
            const QString cleaned = Compression::clean(result.text);
            // Equal length counts as a failure too: 500 characters cleaned to 500 bring the
            // original back.
            const qsizetype after = cleaned.size();
            if (!m_store.getHistoryItem(chatId)) {
                // Deleted meanwhile: nothing to store the compressed text in, and no success.
                if (shown)
                    replaceResult(cleaned);
            } else if (after >= before) {
                if (shown)
                    replaceResult(original);
                toast(ToastKind::Error, QStringLiteral("Compression failed"),
                      QStringLiteral("Compressed version (%1 chars) is not shorter than original "
                                     "(%2 chars). No changes made.")
                          .arg(after)
                          .arg(before),
                      5000);
            } else if (Compression::looksLikeAnswer(cleaned)) {
                // The length test comes first, so only a reply shorter than the prompt is judged
                // here.
                if (shown)
                    replaceResult(original);
                toast(ToastKind::Error, QStringLiteral("Compression failed"),
                      QStringLiteral("AI generated an answer instead of compressing the prompt. "
                                     "Please try again or rephrase your prompt."),
                      5000);
            } else {
                // addRevision() has no parameter for the flag, so it is set on the stored revision
                // through the returned pointer, which may be null.
                if (Revision *revision =
                        m_store.addRevision(chatId, cleaned, options.model, original, templateId,
                                            templateName, ChangeType::rerun))
                    revision->isCompressed = true;
                if (shown)
                    replaceResult(cleaned);
                if (const HistoryItem *updated = m_store.getHistoryItem(chatId)) {
                    const int added = static_cast<int>(updated->revisions.size());
                    if (shown && m_activeChatId == chatId)
                        m_selectedIndex = added;
                    checkKept(chatId, added, original, cleaned);
                }
                toast(ToastKind::Success, QStringLiteral("Prompt compressed"),
                      QStringLiteral("Reduced by %1% (%2 → %3 chars)")
                          .arg(Compression::reductionPercent(before, after))
                          .arg(before)
                          .arg(after),
                      5000);
                recordAnalytics(chatId, result.analytics, Action::Compress);
            }
        }
    } catch (const Error &error) {
        if (!alive)
            co_return;
        reportFailure("Failed to compress prompt:", QStringLiteral("Failed to compress prompt"),
                      error.message(), original, options, view);
    }
    m_compressing = false;
    Q_EMIT stateChanged();
}

void RefineWorkspace::recordAnalytics(const QString &historyId, const CallAnalytics &analytics,
                                      Action action) {
    // Kept even when nothing can be saved below.
    m_lastAnalytics = analytics;
    const AnalyticsLines lines = linesFor(action);
    if (!m_host || !m_database) {
        qCInfo(lcAnalytics).noquote() << "[Analytics] Not running inside the host; skipping save";
        return;
    }
    const AppSettings &settings = m_store.settings();
    AnalyticsEntry entry;
    entry.id = newUuid();
    entry.historyId = historyId;
    entry.inputTokens = analytics.inputTokens;
    entry.outputTokens = analytics.outputTokens;
    entry.totalTokens = analytics.totalTokens;
    entry.model = settings.model;
    entry.provider = settings.provider;
    entry.requestTime = analytics.requestTime;
    entry.responseTime = analytics.responseTime;
    entry.duration = analytics.duration;
    entry.cost = calculateCost(settings.provider, settings.model, analytics.inputTokens,
                               analytics.outputTokens);
    entry.timestamp = nowMs();
    if (lines.before) {
        qCInfo(lcAnalytics).noquote() << lines.before;
        // Only a first refinement and a refine of an existing chat log the full entry; revisions
        // log the short line, compression neither.
        if (action == Action::Refine)
            qCInfo(lcAnalytics).noquote()
                << "[Analytics] Entry to save:" << jsonToText(toJson(entry));
    }
    // Raised before the coroutine starts: it runs at once up to its first suspension and could
    // lower the count before returning.
    ++m_pendingAnalytics->count;
    // The returned task is dropped and the save runs on by itself. It gets the shared state
    // instead of `this`.
    trackAnalytics(m_pendingAnalytics, m_database, std::move(entry), lines);
}

QCoro::Task<> RefineWorkspace::waitForAnalytics() {
    // Tested again after each signal, since another save may have started before this coroutine
    // resumes. With none pending it returns at once.
    while (m_pendingAnalytics->count > 0)
        co_await nextSignal(this, &RefineWorkspace::analyticsSettled);
}

void RefineWorkspace::selectVersion(int index) {
    const QList<VersionEntry> entries = versions();
    if (index < 0 || index >= entries.size())
        return;
    m_selectedIndex = index;
    // Selecting the current version again therefore throws away an unsaved edit.
    replaceResult(entries.at(index).content);
    Q_EMIT stateChanged();
}

void RefineWorkspace::saveVersionEdit() {
    if (!hasUnsavedEdit())
        return;
    // Overwrites the version in place and adds none. hasUnsavedEdit() has already ensured an
    // active chat and a valid index.
    m_store.updateVersion(*m_activeChatId, m_selectedIndex, m_resultText);
    Q_EMIT stateChanged();
}

void RefineWorkspace::deleteVersion(int index) {
    if (index == 0) {
        toast(ToastKind::Error, QStringLiteral("Cannot delete first version"),
              QStringLiteral("The first version (v1) cannot be deleted"), 3000);
        return;
    }
    const QList<VersionEntry> entries = versions();
    if (!m_activeChatId || index < 1 || index >= entries.size())
        return;
    // The selection moves first, so the store's change signal finds it valid already.
    const bool wasSelected = index == m_selectedIndex;
    // With 3 selected, deleting 3 selects 2, and deleting 1 also gives 2, the same version under
    // its new number. Deleting a later version changes nothing.
    if (wasSelected)
        m_selectedIndex = std::max(0, index - 1);
    else if (index < m_selectedIndex)
        --m_selectedIndex;
    m_store.deleteVersion(*m_activeChatId, index);
    // When another version was deleted the pane is left alone, so an unsaved edit survives.
    if (wasSelected) {
        const QList<VersionEntry> remaining = versions();
        if (m_selectedIndex < remaining.size())
            replaceResult(remaining.at(m_selectedIndex).content);
    }
    Q_EMIT stateChanged();
    toast(ToastKind::Success, QStringLiteral("Version deleted"),
          QStringLiteral("Version has been removed and remaining versions renumbered"), 3000);
}

void RefineWorkspace::openChat(const QString &chatId) {
    // The chat is on screen with its call streaming into it: showing it again would mix the
    // stored version into the stream.
    if (isBusy() && m_activeChatId == chatId)
        return;
    // A new number makes a slower, earlier openWhenRead() give up, and marks the panes as moved on
    // for calls still running.
    const quint64 request = ++m_openRequest;
    if (!m_store.getHistoryItem(chatId))
        return;
    // With the texts in memory the chat is shown right away, without waiting for the store's task.
    if (m_store.holdsRevisionTexts(chatId)) {
        m_store.openChat(chatId);
        showChat(chatId);
        return;
    }
    openWhenRead(chatId, request);
}

// The id is taken by value, because the caller's reference may be gone when the read ends.
QCoro::Task<> RefineWorkspace::openWhenRead(QString chatId, quint64 request) {
    QPointer<RefineWorkspace> self(this);
    co_await m_store.openChat(chatId);
    // If chat A is opened as request 1 and B as request 2, the end of A's read finds 2 here and
    // only B is shown.
    if (self && request == m_openRequest)
        showChat(chatId);
}

void RefineWorkspace::showChat(const QString &chatId) {
    const HistoryItem *chat = m_store.getHistoryItem(chatId);
    if (!chat)
        return;
    m_activeChatId = chatId;
    const QList<VersionEntry> entries = VersionEntry::fromChat(*chat);
    // A chat opens at its newest version.
    m_selectedIndex = static_cast<int>(entries.size() - 1);
    setInputText(chat->originalPrompt);
    replaceResult(entries.last().content);
    Q_EMIT stateChanged();
}

void RefineWorkspace::leaveDeletedChat() {
    // m_openRequest is not raised, so the panes count as the same view and a running call can
    // still deliver its answer into the draft.
    m_activeChatId.reset();
    m_selectedIndex = 0;
    if (!m_background)
        toast(ToastKind::Info, QStringLiteral("This chat was deleted"),
              QStringLiteral("Its texts stay here as a new, unsaved chat"), 4000);
    Q_EMIT stateChanged();
}

void RefineWorkspace::showLastVersion(const QString &chatId) {
    const HistoryItem *chat = m_store.getHistoryItem(chatId);
    if (!chat || m_refining)
        return;
    ++m_openRequest;
    const bool created = m_activeChatId != chatId;
    m_activeChatId = chatId;
    // The count of revisions is the index of the newest version, as the original takes index 0.
    m_selectedIndex = static_cast<int>(chat->revisions.size());
    replaceResult(VersionEntry::fromChat(*chat).last().content);
    // A chat is announced as new when it was not the active one and has no revisions yet.
    if (created && chat->revisions.isEmpty())
        Q_EMIT chatCreated(chatId);
    Q_EMIT stateChanged();
}

void RefineWorkspace::newChat() {
    // Keeps a late read or stream out of the emptied panes. A running call is not cancelled, and
    // its answer is still stored.
    ++m_openRequest;
    m_store.closeChat();
    m_activeChatId.reset();
    m_selectedIndex = 0;
    setInputText(QString());
    replaceResult(QString());
    Q_EMIT stateChanged();
}

} // namespace quilltide

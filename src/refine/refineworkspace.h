#pragma once

#include "providers/completiontypes.h"
#include "refine/keepchecks/keepreport.h"
#include "refine/toastsink.h"
#include "refine/versionentry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quilltide {

class AppStore;
class CancellationToken;
class StreamingPrompt;
class HistoryDatabase;
class HostServices;

// The refine workspace without its widgets: the input and result texts, the active chat and
// its selected version, and the refine, revise and compress actions with their versioning,
// toasts, error reporting and metering. The window binds its controls to this object.
class RefineWorkspace final : public QObject {
    Q_OBJECT
public:
    enum class Action { Refine, Revise, Compress };

    // Analytics saves still running; shared with them, since they may outlive the workspace.
    struct PendingAnalytics {
        int count = 0;
        QPointer<RefineWorkspace> workspace;
        QString failure; // of the first metering entry that could not be saved
    };

    // `host` and `database` are null outside the host; `toasts` may be null.
    RefineWorkspace(AppStore &store, HostServices *host, HistoryDatabase *database,
                    ToastSink *toasts, QObject *parent = nullptr);

    const QString &inputText() const { return m_inputText; }
    const QString &resultText() const { return m_resultText; }
    const std::optional<QString> &activeChatId() const { return m_activeChatId; }
    int selectedIndex() const { return m_selectedIndex; }
    bool isRefining() const { return m_refining; }
    bool isCompressing() const { return m_compressing; }
    // A refine, revise or compress is running and can be stopped.
    bool isBusy() const { return m_refining || m_compressing; }
    const QString &lastError() const { return m_lastError; }
    // The history database; null outside the host.
    HistoryDatabase *database() const { return m_database; }
    // Where this workspace's notices go; null when nobody shows them.
    ToastSink *toasts() const { return m_toasts; }

    void setInputText(const QString &text);
    // For openai, anthropic and groq: calls go to `base` instead of the public API (the
    // command line's --base-url); the settings are not changed.
    void setApiBase(const QString &base) { m_apiBase = base; }
    // The user edited the result pane.
    void setResultText(const QString &text);

    // The active chat's versions, derived afresh from the store.
    QList<VersionEntry> versions() const;
    // True when the settings allow the action and the texts it needs are there.
    bool isReady(Action action) const;
    // The result text differs from the selected version while a chat is open and not refining.
    bool hasUnsavedEdit() const;

    QCoro::Task<> refine();
    QCoro::Task<> revise();
    QCoro::Task<> compress();
    // Revises the selected version's input again, with an instruction naming every item its
    // keep-checks found dropped. Does nothing when that version dropped nothing.
    QCoro::Task<> retryKeeping();
    // The keep-checks of version `index`; nullopt when they did not run or are switched off.
    std::optional<KeepReport> keepReport(int index) const;
    // Ends the running call: the text received so far stays as an unsaved edit, nothing is
    // stored or metered, and a "Stopped" toast says so. Does nothing while idle.
    void stop();
    void selectVersion(int index);
    void saveVersionEdit();
    // Index 0 is refused with a toast; the caller has asked for confirmation of the others.
    void deleteVersion(int index);

    // Opens a chat from the history: its last version selected and shown, its first input in
    // the input box. A call still running keeps to the chat it started in: its answer is
    // stored there but no longer shown. Opening the busy chat itself again does nothing.
    // Shows the chat at once when its texts are held, else once the store has read them.
    void openChat(const QString &chatId);
    // Leaves the active chat: empty texts, no chat.
    void newChat();
    // No view shows this workspace any more; its running call still ends into its own chat.
    void sendToBackground() { m_background = true; }
    // A version stored elsewhere (a kept comparison answer) became the chat's last: shows that
    // chat with it selected. The input box keeps its text.
    void showLastVersion(const QString &chatId);

    // Settings for calls made by this workspace only (the command line overrides them). Its
    // cancellation is replaced by the workspace's own, which stop() triggers.
    void setCallControl(CompletionControl control) { m_control = std::move(control); }
    // Metering of the last call that stored a result.
    const std::optional<CallAnalytics> &lastAnalytics() const { return m_lastAnalytics; }
    // Resolves once every analytics save started so far has ended.
    QCoro::Task<> waitForAnalytics();
    // The message of the first metering entry that could not be saved; empty when none.
    const QString &analyticsFailure() const { return m_pendingAnalytics->failure; }

Q_SIGNALS:
    void inputTextChanged(const QString &text);
    // The whole result text changed.
    void resultTextReplaced(const QString &text);
    // The result text grew at its end by `appended` (streaming).
    void resultTextAppended(const QString &appended);
    // Active chat, selection or busy flags changed.
    void stateChanged();
    // A call failed; the window opens the provider error dialog with `message`.
    void providerError(const QString &message);
    // A new chat was stored (refine in new-chat mode).
    void chatCreated(const QString &chatId);
    void analyticsSettled();

private:
    QCoro::Task<> openWhenRead(QString chatId, quint64 request);
    void showChat(const QString &chatId);
    CompletionOptions completionOptions(const QString &systemPrompt) const;
    // One call that stop() can end; nullopt when it was stopped, even if the answer was
    // complete by then. Other failures are thrown.
    QCoro::Task<std::optional<CompletionResult>>
    stoppableCompletion(QString userText, CompletionOptions options, CompletionTextCallback onText);
    QString referenceInput(const QList<VersionEntry> &entries, const HistoryItem &chat) const;
    // `instruction` is added to the system message; `source`, when given, is sent instead of
    // the input or result text.
    QCoro::Task<> runRevision(bool reviseAction, QString instruction = {},
                              std::optional<QString> source = std::nullopt);
    // Runs the keep-checks on a stored version, when they are switched on.
    void checkKept(const QString &chatId, int index, const QString &sent, const QString &result);
    void replaceResult(const QString &text);
    // Shows the prompt part of a streaming answer, appending where it only grew.
    CompletionTextCallback showStreamed(StreamingPrompt &streaming);
    void appendResult(const QString &text);
    void toast(ToastKind kind, const QString &title, const QString &description, int durationMs);
    void recordAnalytics(const QString &historyId, const CallAnalytics &analytics, Action action);

    // Logs the failure, restores the result text and reports the message, naming the server
    // of `options`, to the window.
    void reportFailure(const char *logLine, const QString &fallback, const QString &message,
                       const QString &restore, const CompletionOptions &options, quint64 view);
    // The panes still show what they showed when a call took `view` (see m_openRequest): a
    // call writes into the panes of its own chat only.
    bool stillShows(quint64 view) const { return view == m_openRequest; }
    // The open chat is gone from the store: its texts stay as a new chat's draft.
    void leaveDeletedChat();

    AppStore &m_store;
    HostServices *m_host;
    HistoryDatabase *m_database;
    ToastSink *m_toasts;
    CompletionControl m_control;

    QString m_inputText;
    std::optional<QString> m_apiBase;
    QString m_resultText;
    std::optional<QString> m_activeChatId;
    int m_selectedIndex = 0;
    quint64 m_openRequest = 0; // the last openChat() or newChat(); a slower read is dropped
    bool m_refining = false;
    bool m_compressing = false;
    bool m_background = false;
    QString m_lastError;
    std::optional<CallAnalytics> m_lastAnalytics;
    std::shared_ptr<CancellationToken> m_stopToken;
    std::shared_ptr<PendingAnalytics> m_pendingAnalytics;
};

} // namespace quilltide

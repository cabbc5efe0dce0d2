/*
 * Carries out one command line and turns it into an exit code, with results going to the output
 * callback and messages to the error callback. The dispatcher strips the command word and passes
 * the remaining words on; option values and flags are taken out of that list first, so what is
 * left can be checked as plain arguments. Refining lays the options over the settings for this
 * run, lets a workspace do the call, streams its text through signal handlers and then waits for
 * the writes before judging the outcome. The key and history commands share the same core and so
 * see the same vault, store and database. Exit codes are 0 for success, 1 for a failure, 2 for
 * wrong usage and 3 when a strict refinement dropped something.
 */
#include "cli/commandlinetool.h"

#include "cli/comparecommand.h"

#include "host/commandwords.h"
#include "host/error.h"
#include "model/appsettings.h"
#include "model/records.h"
#include "model/recordsjson.h"
#include "providers/modelcatalogue.h"
#include "providers/pricing.h"
#include "refine/appcore.h"
#include "refine/keepchecks/keepcheck.h"
#include "refine/keepchecks/keepsummary.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/keyvault.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

// An absent count becomes JSON null, so the key stays in the result and a reader can tell
// "unknown" from 0.
json optionalNumber(const std::optional<qint64> &value) {
    return value ? json(*value) : json(nullptr);
}

// Takes "--name value" out of `arguments`; nullopt when absent, Error text when the value is.
struct OptionReader {
    // A reference, so each option taken disappears from the caller's own list; whatever remains
    // afterwards is a plain argument or an option nobody asked for.
    QStringList &arguments;
    QString problem;

    // Takes only the first occurrence. With `--model a text` it returns "a" and leaves `text`;
    // with `--model a --model b` it leaves `--model b`, which refine() then refuses as an unknown
    // option.
    std::optional<QString> take(const QString &name) {
        const qsizetype at = arguments.indexOf(name);
        if (at < 0)
            return std::nullopt;
        // The name is the last word, so no value follows it. The name is still removed, and
        // `problem` tells this case apart from an option that was not given, since both return
        // nullopt.
        if (at + 1 >= arguments.size()) {
            problem = QStringLiteral("%1 needs a value").arg(name);
            arguments.removeAt(at);
            return std::nullopt;
        }
        const QString value = arguments.at(at + 1);
        arguments.remove(at, 2);
        return value;
    }
    // Removes every occurrence, so repeating a flag does no harm and leaves nothing behind for the
    // check on unknown options.
    bool flag(const QString &name) { return arguments.removeAll(name) > 0; }
};

} // namespace

CommandLineTool::CommandLineTool(AppCore &core, Io io)
    : m_core(core)
    , m_io(std::move(io)) {}

// Answers from the shared word list, while run() has its own chain of comparisons: a word accepted
// here without a branch there ends as an "unknown command" usage error.
bool CommandLineTool::isCommand(const QString &word) {
    return isCommandWord(word.toStdString());
}

// Has to follow an access to the vault, as the kept copy is only known by then. The member flag
// limits the message to one per tool, so callers may call this after each step that could have set
// a vault aside.
void CommandLineTool::reportKeptVault() {
    const KeyVault *vault = m_core.vault();
    if (!vault || vault->keptCopy().isEmpty() || m_reportedKeptVault)
        return;
    m_reportedKeptVault = true;
    m_io.err(QStringLiteral("quilltide: the key vault could not be opened; it was set aside as %1 "
                            "and a new, empty one was started\n")
                 .arg(vault->keptCopy()));
}

// Returns the exit code as well as printing, so a command can finish with a single `co_return
// usageError(...)`. Code 2 keeps wrong usage apart from a run that failed, which gives 1.
int CommandLineTool::usageError(const QString &message) {
    m_io.err(QStringLiteral("quilltide: %1\n").arg(message));
    return 2;
}

// The list must hold at least the command word, because removeFirst() needs an element. It is
// taken by value so that the coroutine owns its words while it is suspended.
QCoro::Task<int> CommandLineTool::run(QStringList arguments) {
    const QString command = arguments.value(0);
    arguments.removeFirst();
    if (command == QLatin1String("refine"))
        co_return co_await refine(std::move(arguments));
    if (command == QLatin1String("keys"))
        co_return co_await keys(std::move(arguments));
    if (command == QLatin1String("history"))
        co_return co_await history(std::move(arguments));
    if (command == QLatin1String("templates"))
        co_return templates(arguments);
    if (command == QLatin1String("compare"))
        co_return co_await CompareCommand(m_core, m_io).run(std::move(arguments));
    co_return usageError(QStringLiteral("unknown command: %1").arg(command));
}

// Checks the words, the text, the provider and the template before the keys are loaded, so a
// typing mistake ends with code 2 without opening the vault or calling a provider.
QCoro::Task<int> CommandLineTool::refine(QStringList arguments) {
    // Bound to the coroutine's own `arguments`; the checks further down therefore see only what
    // the options left over.
    OptionReader options{arguments, {}};
    const auto templateId = options.take(QStringLiteral("--template"));
    const auto providerName = options.take(QStringLiteral("--provider"));
    const auto model = options.take(QStringLiteral("--model"));
    const auto baseUrl = options.take(QStringLiteral("--base-url"));
    // Flags are read after the options with values, so a word already taken as a value is no
    // longer there to count as a flag.
    const bool asJson = options.flag(QStringLiteral("--json"));
    const bool strict = options.flag(QStringLiteral("--strict"));
    if (!options.problem.isEmpty())
        co_return usageError(options.problem);
    // An empty base would quietly fall back to the public endpoint, with the user's key.
    if (baseUrl && baseUrl->trimmed().isEmpty())
        co_return usageError(QStringLiteral("--base-url cannot be empty"));
    // Catches misspelt and repeated options alike. A single "-" passes, as it stands for standard
    // input; a text that itself begins with "--" has to come that way.
    for (const QString &argument : std::as_const(arguments))
        if (argument.startsWith(QLatin1String("--")))
            co_return usageError(QStringLiteral("unknown option: %1").arg(argument));
    if (arguments.size() > 1)
        co_return usageError(QStringLiteral("give the text as one argument, or on standard input"));

    QString text;
    // Both no argument and "-" mean standard input, which is read to its end before anything else
    // happens.
    if (arguments.isEmpty() || arguments.first() == QLatin1String("-")) {
        const std::optional<QByteArray> input = m_io.readInput();
        if (!input)
            co_return usageError(QStringLiteral("cannot read standard input"));
        text = QString::fromUtf8(*input);
    } else {
        text = arguments.first();
    }
    // Trimming serves this test only; the text goes to the workspace with its own leading and
    // trailing space.
    if (text.trimmed().isEmpty())
        co_return usageError(QStringLiteral("nothing to refine"));

    AppStore &store = m_core.store();
    std::optional<ProviderId> provider;
    if (providerName) {
        provider = providerIdFromString(*providerName);
        if (!provider)
            co_return usageError(QStringLiteral("unknown provider: %1").arg(*providerName));
    }
    if (templateId &&
        !std::any_of(store.settings().systemPrompts.begin(), store.settings().systemPrompts.end(),
                     [&](const SystemPrompt &p) { return p.id == *templateId; }))
        co_return usageError(QStringLiteral("unknown template: %1").arg(*templateId));

    // Must come before the workspace is asked whether it is ready, since that answer depends on
    // the keys. The vault is opened here, so this is also the first moment a set-aside copy can be
    // reported.
    co_await store.loadApiKeysFromSecureStorage();
    reportKeptVault();
    if (!store.state().foldersLoaded)
        co_await store.loadFolders();
    store.overrideSettingsForThisRun([&](AppSettings &settings) {
        if (provider) {
            // Without --model the stored model would go to a provider that may not know it.
            if (!model)
                settings.model = modelAfterSwitch(settings.provider, *provider, settings.model,
                                                  settings.customModels);
            // Assigned only after modelAfterSwitch() has been given the previous provider; the
            // other way round, both of its provider arguments would be the new one.
            settings.provider = *provider;
        }
        // Comes after the provider switch, so a model named on the command line wins over the one
        // chosen by the switch.
        if (model)
            settings.model = *model;
        if (templateId)
            settings.selectedPromptId = *templateId;
        // Looks at the provider as already overridden: `--provider ollama --base-url X` sets the
        // Ollama address even if the stored provider is another one.
        if (baseUrl) {
            if (settings.provider == ProviderId::ollama)
                settings.ollamaBaseUrl = *baseUrl;
            else if (settings.provider == ProviderId::vercel)
                settings.vercelGatewayUrl = *baseUrl;
            else if (settings.provider == ProviderId::openrouter)
                settings.openrouterGatewayUrl = *baseUrl;
        }
    });

    RefineWorkspace workspace(store, m_core.host(), m_core.database(), nullptr);
    // The other providers have no base in the settings: the option goes to this run's calls,
    // never silently to the public endpoint with the user's key.
    const ProviderId used = store.settings().provider;
    if (baseUrl &&
        (used == ProviderId::openai || used == ProviderId::anthropic || used == ProviderId::groq))
        workspace.setApiBase(*baseUrl);
    workspace.setInputText(text);
    // Blank text was refused earlier, so a workspace that is not ready is reported as a matter of
    // keys, from the specific to the general: a locked vault, one that does not open, then a
    // missing key.
    if (!workspace.isReady(RefineWorkspace::Action::Refine)) {
        if (m_core.vault() && m_core.vault()->isLocked()) {
            m_io.err(QStringLiteral("quilltide: %1\n").arg(KeyVault::lockedMessage()));
            co_return 1;
        }
        if (m_core.vault() && m_core.vault()->doesNotOpen()) {
            m_io.err(QStringLiteral("quilltide: %1\n").arg(KeyVault::doesNotOpenMessage()));
            co_return 1;
        }
        m_io.err(QStringLiteral("quilltide: no API key for %1; set one with `quilltide keys set "
                                "%1`\n")
                     .arg(providerIdToString(store.settings().provider)));
        co_return 1;
    }

    // Streams the prompt as it grows. Text that still shows an answer marker is the raw
    // answer before its prompt part arrived, and is not printed.
    QString failure;
    // The whole text as last received, printed or not. Both signal handlers update it, and
    // printGrowth() measures against it.
    QString shown;
    qsizetype printed = 0; // characters of `shown` already on standard output
    // Set once what was printed is no longer the beginning of the text, and not cleared again:
    // streaming stops, and the full prompt is printed at the end instead.
    bool diverged = false;
    bool rawAnswer = false; // the shown text still holds a marker
    const auto hasMarker = [](const QString &text) {
        return text.contains(QLatin1String("---TITLE---"), Qt::CaseInsensitive) ||
               text.contains(QLatin1String("---PROMPT---"), Qt::CaseInsensitive);
    };
    // A marker may be arriving in pieces: its beginning at the end of the text is held back.
    const auto heldBack = [](const QString &text) -> qsizetype {
        // Tries the longest tail first, so the whole partial marker is held. For text ending in
        // "poem---PR" the tails fail down to "---PR", and 5 is returned. Eleven characters are
        // enough: "---PROMPT---" has 12, and a complete marker is hasMarker()'s business. A text
        // that merely ends in "-" loses that one character until more text or the final print
        // brings it.
        for (qsizetype length = std::min<qsizetype>(text.size(), 11); length > 0; --length) {
            const QStringView tail = QStringView(text).right(length);
            if (QStringView(u"---TITLE---").startsWith(tail, Qt::CaseInsensitive) ||
                QStringView(u"---PROMPT---").startsWith(tail, Qt::CaseInsensitive))
                return length;
        }
        return 0;
    };
    // Prints only what lies between the last printed position and the held-back end. With "Hello
    // wor" shown and 6 characters printed, it writes "wor" and moves `printed` to 9. JSON output
    // must stay a single object, so nothing is streamed for it.
    const auto printGrowth = [&](bool markerSeen) {
        if (asJson || diverged || markerSeen)
            return;
        const qsizetype safeEnd = shown.size() - heldBack(shown);
        if (safeEnd <= printed)
            return;
        m_io.out(shown.mid(printed, safeEnd - printed));
        printed = safeEnd;
    };
    QObject::connect(&workspace, &RefineWorkspace::resultTextReplaced, &workspace,
                     [&](const QString &text) {
                         // A replacement outside a running refinement is not part of the stream
                         // and must not change what counts as printed.
                         if (!workspace.isRefining())
                             return;
                         // Only a replacement can take back what was printed.
                         if (!QStringView(text).startsWith(QStringView(shown).left(printed)))
                             diverged = true;
                         // Stored only after the comparison above, which needs the old text. With
                         // "Write" printed, "Write a poem" goes on streaming while "A poem"
                         // diverges.
                         shown = text;
                         // Worked out afresh over the whole text, because a replacement can also
                         // remove the markers, and then printing may begin.
                         rawAnswer = hasMarker(shown);
                         printGrowth(rawAnswer);
                     });
    QObject::connect(&workspace, &RefineWorkspace::resultTextAppended, &workspace,
                     [&](const QString &appended) {
                         // Only the new end can hold a new marker.
                         const qsizetype overlap = std::min<qsizetype>(shown.size(), 12);
                         shown += appended;
                         // Looks back up to 12 characters, the length of the longer marker, so one
                         // split between pieces is found: "---PRO" followed by "MPT---" is
                         // searched as a whole. Once true it stays true until a replacement, as
                         // appending cannot remove a marker.
                         rawAnswer = rawAnswer || hasMarker(shown.right(appended.size() + overlap));
                         printGrowth(rawAnswer);
                     });
    QObject::connect(&workspace, &RefineWorkspace::providerError, &workspace,
                     [&](const QString &message) { failure = message; });

    // The handlers connected above run during this wait, so `shown`, `printed` and `failure` are
    // settled once it returns.
    co_await workspace.refine();
    // Waited for even when the call failed: the process ends soon after this coroutine, and the
    // write failures asked for below are complete only once the writes are done.
    co_await store.waitForWrites();
    co_await workspace.waitForAnalytics();
    if (!failure.isEmpty()) {
        m_io.err(failure + QLatin1Char('\n'));
        co_return 1;
    }
    const QString prompt = workspace.resultText();
    // Null both when no chat became active and when the store does not hold its id; either case is
    // reported as an empty answer.
    const HistoryItem *chat =
        workspace.activeChatId() ? store.getHistoryItem(*workspace.activeChatId()) : nullptr;
    if (!chat) {
        m_io.err(QStringLiteral("quilltide: the provider sent an empty answer\n"));
        co_return 1;
    }
    // The chat lives in memory only if the database refused it: no id that leads nowhere.
    QString notSaved = store.firstWriteFailure();
    // The store's failure takes precedence; a failure to save the analytics counts only if the
    // chat itself was written.
    if (notSaved.isEmpty())
        notSaved = workspace.analyticsFailure();
    // With --json this ends the run with nothing on standard output. Plain output goes on to print
    // the prompt, and reports the same failure with the same code at the end.
    if (!notSaved.isEmpty() && asJson) {
        m_io.err(QStringLiteral("quilltide: could not save the chat: %1\n").arg(notSaved));
        co_return 1;
    }
    // The check stored with the chat; --strict asks for one even where Settings turned it off.
    std::optional<KeepReport> kept = KeepReport::fromText(chat->keepCheck.value_or(QString()));
    if (!kept && strict)
        kept = KeepCheck::run(text, prompt);
    if (asJson) {
        const CallAnalytics analytics = workspace.lastAnalytics().value_or(CallAnalytics());
        // Still holds this run's overrides, so the model and provider printed and priced are the
        // ones used, not the stored ones.
        const AppSettings &settings = store.settings();
        const auto cost = calculateCost(settings.provider, settings.model, analytics.inputTokens,
                                        analytics.outputTokens);
        // An ordered object: the keys are printed in the order they are assigned here.
        json result;
        result["id"] = chat->id.toStdString();
        result["title"] = chat->title.value_or(QString()).toStdString();
        result["prompt"] = prompt.toStdString();
        result["model"] = settings.model.toStdString();
        result["provider"] = providerIdToString(settings.provider).toStdString();
        result["inputTokens"] = optionalNumber(analytics.inputTokens);
        result["outputTokens"] = optionalNumber(analytics.outputTokens);
        result["totalTokens"] = optionalNumber(analytics.totalTokens);
        result["cost"] = cost ? json(*cost) : json(nullptr);
        result["duration"] = analytics.duration;
        // Without a stored check and without --strict both keys are left out, which differs from
        // an empty list of dropped items.
        if (kept) {
            json check = kept->toJson();
            result["kept"] = std::move(check["kept"]);
            result["dropped"] = std::move(check["dropped"]);
        }
        m_io.out(QString::fromStdString(result.dump()) + QLatin1Char('\n'));
    } else if (!diverged) {
        // Completes the stream, including any end that was held back: with 17 of 20 characters
        // printed, the last 3 and a line break follow. If nothing was streamed, `printed` is 0 and
        // the whole prompt appears here.
        m_io.out(prompt.mid(printed) + QLatin1Char('\n'));
    } else {
        // What was printed turned out not to be the prompt: give the prompt on its own lines.
        m_io.out(QStringLiteral("\n") + prompt + QLatin1Char('\n'));
    }
    // Goes to the error stream so that standard output holds the prompt alone; JSON output already
    // carries the dropped items in the object.
    if (kept && kept->hasDropped() && !asJson)
        m_io.err(QStringLiteral("quilltide: %1\n").arg(KeepSummary::droppedLine(*kept)));
    if (!notSaved.isEmpty()) {
        // The prompt stays printed: it was paid for, only the history lacks it.
        m_io.err(QStringLiteral("quilltide: could not save the chat: %1\n").arg(notSaved));
        co_return 1;
    }
    // The conditions bind together before the `?`, so 3 needs all of them. A failed save has
    // already returned 1 and therefore wins over dropped items.
    co_return strict &&kept && kept->hasDropped() ? 3 : 0;
}

// Setting and clearing share one path: clearing stores an empty key. Listing leaves before that
// path and writes nothing.
QCoro::Task<int> CommandLineTool::keys(QStringList arguments) {
    const QString action = arguments.value(0);
    KeyVault *vault = m_core.vault();
    if (!vault) {
        m_io.err(QStringLiteral("quilltide: the key vault is not available\n"));
        co_return 1;
    }
    const bool list = action == QLatin1String("list") && arguments.size() == 1;
    const bool set = action == QLatin1String("set");
    // Accepts `list` alone, or `set` or `clear` with exactly one provider. `list openai` makes
    // both booleans false and is refused, as is `clear` without a name. The arguments.at(1)
    // further down relies on this.
    if (!list && ((!set && action != QLatin1String("clear")) || arguments.size() != 2))
        co_return usageError(
            QStringLiteral("usage: quilltide keys set PROVIDER | keys clear PROVIDER | keys list"));
    std::optional<ProviderId> provider;
    if (!list) {
        // A provider that is known but takes no key is refused with the same words as an unknown
        // one.
        provider = providerIdFromString(arguments.at(1));
        if (!provider || !providerTakesKey(*provider))
            co_return usageError(QStringLiteral("unknown provider: %1").arg(arguments.at(1)));
    }

    // A vault that cannot be read at all is an error, not a list of keys that are "not set".
    QString unreadable;
    // The vault's contents are not used here; the call makes the vault open, so that isLocked()
    // and doesNotOpen() have something to tell. The message is kept rather than printed, because
    // the reply depends on that state and on the action.
    try {
        co_await vault->getVault();
    } catch (const Error &error) {
        unreadable = error.message();
    }
    reportKeptVault();
    if (!unreadable.isEmpty() && vault->isLocked()) {
        m_io.err(QStringLiteral("quilltide: %1\n").arg(KeyVault::lockedMessage()));
        co_return 1;
    }
    // Reading never replaces a vault another pass phrase may open; a write starts a new one
    // and keeps the old file beside it.
    if (!unreadable.isEmpty() && vault->doesNotOpen() && list) {
        m_io.err(QStringLiteral("quilltide: %1\n").arg(KeyVault::doesNotOpenMessage()));
        co_return 1;
    }
    // Covers the failures that are neither a lock nor a pass phrase that does not fit, and stops
    // writes as well. Beyond this point the vault was read, or it does not open and the action is
    // a write.
    if (!unreadable.isEmpty() && !vault->doesNotOpen()) {
        m_io.err(QStringLiteral("quilltide: could not read the key vault: %1\n").arg(unreadable));
        co_return 1;
    }
    if (list) {
        // Only whether a key is empty reaches the output, never the key itself.
        const ApiKeys keys = co_await vault->getAllApiKeys();
        for (ProviderId id : keyedProviderIds())
            m_io.out(QStringLiteral("%1\t%2\n")
                         .arg(providerIdToString(id), keys.key(id).isEmpty()
                                                          ? QStringLiteral("not set")
                                                          : QStringLiteral("set")));
        co_return 0;
    }

    // Stays empty for `clear`; the listing shows an empty key as "not set".
    QString key;
    if (set) {
        // The key comes from standard input only, so it never shows in a process list.
        const std::optional<QByteArray> input = m_io.readInput();
        if (!input)
            co_return usageError(QStringLiteral("cannot read standard input"));
        // Trimmed because a piped key usually ends in a line break, which must not become part of
        // it.
        key = QString::fromUtf8(*input).trimmed();
        if (key.isEmpty())
            co_return usageError(QStringLiteral("no key on standard input"));
    }
    // Starts from all the stored keys and changes one, and the save is also told which provider
    // that was.
    ApiKeys keys = co_await vault->getAllApiKeys();
    keys.setKey(*provider, key);
    try {
        QList<ProviderId> only{*provider};
        co_await vault->saveApiKeys(keys, std::move(only));
    } catch (const Error &error) {
        m_io.err(QStringLiteral("quilltide: %1\n").arg(error.message()));
        co_return 1;
    }
    // Called a second time because the save may be the step that set the old vault aside; the flag
    // keeps the message from appearing twice.
    reportKeptVault();
    co_return 0;
}

// Reads from the database when there is one, and otherwise from the chats the store holds in
// memory; both sources feed the same output.
QCoro::Task<int> CommandLineTool::history(QStringList arguments) {
    // Removed before the words are counted, so it may stand anywhere. It has no effect on `show`.
    const bool asJson = arguments.removeAll(QStringLiteral("--json")) > 0;
    AppStore &store = m_core.store();
    const bool show = arguments.value(0) == QLatin1String("show");
    if ((!show && !arguments.isEmpty()) || (show && arguments.size() != 2))
        co_return usageError(QStringLiteral("usage: quilltide history [--json] | history show ID"));
    HistoryDatabase *database = m_core.database();
    // Chats that an older release kept in the settings document reach the database first.
    if (!database || !store.state().history.isEmpty()) {
        // Gives its failure through historyLoadFailure(), so that has to be asked before the
        // history is used; otherwise a failed load would look like an empty history.
        co_await store.loadHistory();
        if (!store.historyLoadFailure().isEmpty()) {
            m_io.err(QStringLiteral("quilltide: could not read the history: %1\n")
                         .arg(store.historyLoadFailure()));
            co_return 1;
        }
    }
    // Returns 1 so that both the single chat and the list can end with `co_return
    // readFailed(...)`.
    const auto readFailed = [this](const QString &message) {
        m_io.err(QStringLiteral("quilltide: could not read the history: %1\n").arg(message));
        return 1;
    };

    if (show) {
        // Holds its own copy whichever source it came from; still empty after the lookup means
        // that no chat has this id.
        std::optional<HistoryItem> chat;
        QString failure;
        try {
            if (database)
                chat = co_await database->getHistoryItem(arguments.at(1));
            else if (const HistoryItem *held = store.getHistoryItem(arguments.at(1)))
                chat = *held;
        } catch (const Error &error) {
            failure = error.message();
        }
        if (!failure.isEmpty())
            co_return readFailed(failure);
        if (!chat)
            co_return usageError(QStringLiteral("no chat with id %1").arg(arguments.at(1)));
        m_io.out(QStringLiteral("%1\n\nInput:\n%2\n")
                     .arg(chat->title.value_or(QString()), chat->originalPrompt.toString()));
        // The first refinement counts as version 1 and is kept apart from the revisions, which is
        // why their numbers start at 2.
        m_io.out(
            QStringLiteral("\nv1 · %1\n%2\n").arg(chat->model, chat->refinedPrompt.toString()));
        for (qsizetype n = 0; n < chat->revisions.size(); ++n) {
            const Revision &revision = chat->revisions.at(n);
            // The number is filled in first, as it cannot contain a placeholder. The three texts
            // then go in together, so a "%3" inside a revision is printed as it stands. The
            // revision at index 0 becomes v2.
            m_io.out(QStringLiteral("\nv%1 · %2 · %3\n%4\n")
                         .arg(n + 2)
                         .arg(revision.model, changeTypeToString(revision.changeType),
                              revision.content));
        }
        co_return 0;
    }

    // The version count includes the first refinement, so a chat with 2 revisions counts 3,
    // matching the last number `show` prints.
    QList<ChatSummary> chats;
    QString failure;
    try {
        if (database)
            chats = co_await database->getHistorySummaries();
        else
            for (const HistoryItem &chat : store.state().history)
                chats.append({chat.id, chat.timestamp,
                              chat.title ? std::optional<Utf8Text>(*chat.title) : std::nullopt,
                              chat.revisions.size() + 1});
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!failure.isEmpty())
        co_return readFailed(failure);
    if (asJson) {
        // Written row by row: a document tree of the whole history costs more than reading it.
        // The strings go through the JSON library's own serializer for their escaping, one for
        // the whole list (each dump() would build one, and read the locale, per string); bytes
        // that are not UTF-8 (a file written by another program) print as U+FFFD, as in the
        // plain listing.
        std::string list = "[";
        nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char>(list),
                                                      ' ', json::error_handler_t::replace);
        json string = std::string();
        // Refers to the text inside `string`, so each value is written into the same buffer and no
        // new JSON value is made per string.
        std::string &held = string.get_ref<std::string &>();
        const auto quote = [&](const Utf8Text &text) {
            const QByteArray &utf8 = text.utf8();
            held.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
            serializer.dump(string, false, false, 0);
        };
        // A guess of 96 bytes a chat to save reallocations; longer rows only make the string grow.
        list.reserve(static_cast<size_t>(chats.size()) * 96);
        for (const ChatSummary &chat : std::as_const(chats)) {
            // One character means only "[" has been written, so the first row gets no comma and an
            // empty history prints "[]".
            if (list.size() > 1)
                list += ',';
            list += R"({"id":)";
            quote(chat.id);
            list += R"(,"timestamp":)";
            list += std::to_string(chat.timestamp);
            list += R"(,"title":)";
            // A chat without a title gives an empty string here, not null.
            quote(chat.title.value_or(Utf8Text()));
            list += R"(,"versions":)";
            list += std::to_string(chat.versionCount);
            list += '}';
        }
        list += "]\n";
        // The list is already UTF-8, so it goes out directly where the caller offers that; the
        // other way converts it to a QString first.
        if (m_io.outUtf8)
            m_io.outUtf8(QByteArrayView(list.data(), static_cast<qsizetype>(list.size())));
        else
            m_io.out(QString::fromStdString(list));
        co_return 0;
    }
    // Collected and sent in one call, since the command-line process flushes after each write.
    QString text;
    for (const ChatSummary &chat : std::as_const(chats))
        // One substitution: a title holding "%1" must not receive the next value.
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(chat.id.toString(),
                         QDateTime::fromMSecsSinceEpoch(chat.timestamp)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         chat.title.value_or(Utf8Text()).toString(),
                         QString::number(chat.versionCount));
    m_io.out(text);
    co_return 0;
}

// Needs no waiting and so is no coroutine: the settings are already held by the store. The first
// column is the id that `refine --template` expects.
int CommandLineTool::templates(const QStringList &arguments) {
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("usage: quilltide templates"));
    for (const SystemPrompt &prompt : m_core.store().settings().systemPrompts)
        m_io.out(
            QStringLiteral("%1\t%2\t%3\n").arg(prompt.id, prompt.name, effectiveCategory(prompt)));
    return 0;
}

} // namespace quilltide

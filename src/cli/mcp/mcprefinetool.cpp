/*
 * Runs one prompt refinement for an MCP client and returns the new prompt with its chat id, token
 * counts and cost. call() lets one run through at a time and turns a thrown Error into an error
 * result, while run() does the work: it checks the arguments, lays them over the stored settings,
 * drives a temporary RefineWorkspace, waits for the writes and has the chat tagged. Later steps
 * read the provider and model back from the shared store, so the override must come first and runs
 * must not overlap.
 */
#include "cli/mcp/mcprefinetool.h"

#include "cli/mcp/mcptoolresult.h"
#include "cli/mcp/storedsettings.h"
#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "providers/modelcatalogue.h"
#include "providers/pricing.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/keyvault.h"
#include "storage/localstorage.h"

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

// Gives JSON null for an unknown number, so the key stays in the result and fits the
// integer-or-null type in definition().
json optionalNumber(const std::optional<qint64> &value) {
    return value ? json(*value) : json(nullptr);
}

// The argument `name` as text: nullopt when absent or null, Error when of another type.
std::optional<QString> textArgument(const json &arguments, const char *name) {
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null())
        return std::nullopt;
    // The throw is caught in call(), so a number given as model, for example, becomes a tool error
    // and not a JSON-RPC error.
    if (!found->is_string())
        throw Error(QStringLiteral("%1 must be a string").arg(QLatin1String(name)));
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

McpRefineTool::McpRefineTool(AppCore &core, QObject *parent)
    : QObject(parent)
    , m_core(core) {}

json McpRefineTool::definition() {
    json providers = json::array();
    for (ProviderId id : allProviderIds())
        providers.push_back(providerIdToString(id).toStdString());
    const json count = {{"type", json::array({"integer", "null"})}};
    return {
        {"name", "refine"},
        {"title", "Refine a prompt"},
        {"description",
         "Rewrites a rough prompt into a clear, complete one with a prompt template, using the "
         "user's configured AI provider. The result is stored in the user's Quilltide history. "
         "Returns the refined prompt, its title, the chat id, tokens and cost."},
        {"inputSchema",
         {{"type", "object"},
          {"properties",
           {{"text", {{"type", "string"}, {"description", "The rough prompt to refine."}}},
            {"template",
             {{"type", "string"},
              {"description", "Template id (a prompt name from prompts/list); the user's "
                              "selected template when left out."}}},
            {"provider",
             {{"type", "string"},
              {"enum", providers},
              {"description", "AI provider; the user's current one when left out."}}},
            {"model",
             {{"type", "string"},
              {"description", "Model id; the user's current one when left out."}}}}},
          {"required", json::array({"text"})}}},
        {"outputSchema",
         {{"type", "object"},
          {"properties",
           {{"prompt", {{"type", "string"}}},
            {"title", {{"type", "string"}}},
            {"chatId", {{"type", "string"}}},
            {"provider", {{"type", "string"}}},
            {"model", {{"type", "string"}}},
            {"inputTokens", count},
            {"outputTokens", count},
            {"totalTokens", count},
            {"cost", {{"type", json::array({"number", "null"})}}},
            {"durationMs", {{"type", "integer"}}}}},
          {"required", json::array({"prompt", "title", "chatId"})}}},
    };
}

QCoro::Task<json> McpRefineTool::call(json arguments) {
    // A loop and not an if, because callEnded may wake several waiters: when B and C wait for A,
    // the first to resume sets m_running and the other has to wait again. No await lies between
    // leaving the loop and setting the flag, so a second call cannot slip in there.
    while (m_running)
        co_await nextSignal(this, &McpRefineTool::callEnded);
    m_running = true;
    json result;
    try {
        result = co_await run(arguments);
    } catch (const Error &error) {
        result = McpToolResult::error(error.message());
    }
    // Cleared before the signal, since a waiter resumed by it checks the flag again. Were it still
    // true, that waiter would go back to waiting for a signal that might not come.
    m_running = false;
    Q_EMIT callEnded();
    co_return result;
}

// The reference stays valid over the awaits because call() keeps the arguments in its own frame
// until this task ends.
QCoro::Task<json> McpRefineTool::run(const json &arguments) {
    const std::optional<QString> text = textArgument(arguments, "text");
    const std::optional<QString> templateId = textArgument(arguments, "template");
    const std::optional<QString> providerName = textArgument(arguments, "provider");
    const std::optional<QString> model = textArgument(arguments, "model");
    // Trimming is only for this test; the workspace gets the text as it was given.
    if (!text || text->trimmed().isEmpty())
        co_return McpToolResult::error(QStringLiteral("text is required: the prompt to refine"));
    std::optional<ProviderId> provider;
    if (providerName) {
        provider = providerIdFromString(*providerName);
        if (!provider)
            co_return McpToolResult::error(
                QStringLiteral("Unknown provider: %1").arg(*providerName));
    }
    AppStore &store = m_core.store();
    const AppSettings stored = StoredSettings::read(m_core.storage().path());
    const QList<SystemPrompt> &templates = stored.systemPrompts;
    if (templateId && std::none_of(templates.begin(), templates.end(),
                                   [&](const SystemPrompt &p) { return p.id == *templateId; }))
        co_return McpToolResult::error(
            QStringLiteral("Unknown template: %1 (see prompts/list)").arg(*templateId));

    // Must precede the override, which carries over the keys the store holds at that moment.
    co_await store.loadApiKeysFromSecureStorage();
    if (!store.state().foldersLoaded)
        co_await store.loadFolders();
    // Each call starts from the stored settings: one call's choices do not leak into the next.
    store.overrideSettingsForThisRun([&](AppSettings &settings) {
        // The keys are set aside because the next assignment replaces the whole settings object
        // with the stored one.
        const ApiKeys keys = settings.apiKeys;
        settings = stored;
        settings.apiKeys = keys;
        if (provider) {
            // modelAfterSwitch needs the old provider, so settings.provider is assigned after it.
            // With only a provider given the model is derived here, with only a model the stored
            // provider stays, and with both the given model is used as it is.
            if (!model)
                settings.model = modelAfterSwitch(settings.provider, *provider, settings.model,
                                                  settings.customModels);
            settings.provider = *provider;
        }
        if (model)
            settings.model = *model;
        if (templateId)
            settings.selectedPromptId = *templateId;
    });

    RefineWorkspace workspace(store, m_core.host(), m_core.database(), nullptr);
    workspace.setInputText(*text);
    if (!workspace.isReady(RefineWorkspace::Action::Refine)) {
        // The locked vault is tested first, since advice to set a key would mislead while the
        // vault is merely locked.
        if (m_core.vault() && m_core.vault()->isLocked())
            co_return McpToolResult::error(KeyVault::lockedMessage());
        const QString id = providerIdToString(store.settings().provider);
        co_return McpToolResult::error(
            QStringLiteral("No API key for %1; set one in Quilltide's provider settings or with "
                           "`quilltide keys set %1`")
                .arg(id));
    }
    QString failure;
    // Connected before refine() starts, so that an error signalled during the run ends up in
    // failure.
    connect(&workspace, &RefineWorkspace::providerError, &workspace,
            [&failure](const QString &message) { failure = message; });
    // Remembered so that a write failure from before this call is not blamed on it.
    const QString failedBefore = store.firstWriteFailure();
    co_await workspace.refine();
    // The write check and the analytics read further down depend on these two waits: without them
    // a save could still be under way and its error missed.
    co_await store.waitForWrites();
    co_await workspace.waitForAnalytics();
    if (!failure.isEmpty())
        co_return McpToolResult::error(failure);
    const HistoryItem *chat =
        workspace.activeChatId() ? store.getHistoryItem(*workspace.activeChatId()) : nullptr;
    if (!chat)
        co_return McpToolResult::error(QStringLiteral("The provider sent an empty answer"));
    // Copied out now, because chat points into the store, and the tagging below awaits and changes
    // that store.
    const QString chatId = chat->id;
    const QString title = chat->title.value_or(QString());
    // The provider has already answered, so the refined text travels inside the error and is not
    // lost. The two-argument arg() fills both markers in one pass, leaving a %2 inside the failure
    // text alone.
    if (failedBefore.isEmpty() && !store.firstWriteFailure().isEmpty())
        co_return McpToolResult::error(
            QStringLiteral("Could not save the chat: %1\n\nThe refined prompt:\n%2")
                .arg(store.firstWriteFailure(), workspace.resultText()));
    co_await markAsFromMcp(chatId);

    const AppSettings &settings = store.settings();
    const CallAnalytics analytics = workspace.lastAnalytics().value_or(CallAnalytics());
    const auto cost = calculateCost(settings.provider, settings.model, analytics.inputTokens,
                                    analytics.outputTokens);
    json content;
    content["prompt"] = workspace.resultText().toStdString();
    content["title"] = title.toStdString();
    content["chatId"] = chatId.toStdString();
    content["provider"] = providerIdToString(settings.provider).toStdString();
    content["model"] = settings.model.toStdString();
    content["inputTokens"] = optionalNumber(analytics.inputTokens);
    content["outputTokens"] = optionalNumber(analytics.outputTokens);
    content["totalTokens"] = optionalNumber(analytics.totalTokens);
    content["cost"] = cost ? json(*cost) : json(nullptr);
    content["durationMs"] = analytics.duration;
    co_return McpToolResult::structured(std::move(content));
}

QCoro::Task<> McpRefineTool::markAsFromMcp(QString chatId) {
    // The mark is a tag, so the window shows it on the chat and can filter by it.
    AppStore &store = m_core.store();
    // Ignores letter case, so a tag the user named "mcp" is reused. It returns a copy of the id,
    // which outlives a reload of the tags.
    const auto findTag = [&store]() -> std::optional<QString> {
        for (const Tag &tag : store.state().tags)
            if (tag.name.compare(QLatin1String(kTagName), Qt::CaseInsensitive) == 0)
                return tag.id;
        return std::nullopt;
    };
    try {
        if (!store.state().tagsLoaded)
            co_await store.loadTags();
        std::optional<QString> tagId = findTag();
        if (!tagId) {
            // C++ forbids co_await inside a catch handler, so the handler only sets this flag and
            // the reload happens after it.
            bool madeElsewhere = false;
            try {
                tagId = (co_await store.createTag(QLatin1String(kTagName), std::nullopt)).id;
            } catch (const Error &) {
                madeElsewhere = true; // by another process, just now
            }
            if (madeElsewhere) {
                co_await store.loadTags();
                tagId = findTag();
            }
        }
        // Still empty when the reload did not bring the tag either; the chat then stays untagged.
        if (tagId)
            co_await store.addTagToVersion(chatId, VersionType::main, *tagId);
    } catch (const Error &error) {
        // The refinement is complete at this point, so a tagging error is only logged and the
        // caller still gets the result.
        qCWarning(lcStore).noquote()
            << "Failed to tag the chat as made through MCP:" << error.message();
    }
}

} // namespace quilltide

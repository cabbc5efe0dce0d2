/*
 * Turns one comparison answer into a stored version and ties its metering entry to it. keep()
 * parses the raw answer, writes a revision or a new chat through AppStore, and then starts link()
 * without waiting for it, so the caller has the version's place at once.
 */
#include "refine/compare/comparisonkeeper.h"

#include "host/error.h"
#include "host/logging.h"
#include "refine/refinedanswer.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"

namespace quilltide {

namespace {

// Takes the strings by value because the coroutine can outlive the caller's copies. An Error is
// only logged: the version stays stored, just without its link.
QCoro::Task<> link(HistoryDatabase *database, QString entryId, QString chatId, QString versionId) {
    try {
        co_await database->linkAnalyticsEntry(std::move(entryId), std::move(chatId),
                                              std::move(versionId));
    } catch (const Error &error) {
        qCWarning(lcAnalytics).noquote()
            << "[Analytics] Failed to link the kept comparison call:" << error.message();
    }
}

} // namespace

std::optional<KeptVersion> ComparisonKeeper::keep(AppStore &store, HistoryDatabase *database,
                                                  const ComparisonRequest &request,
                                                  const ComparisonPair &pair,
                                                  const ComparisonAnswer &answer) {
    if (answer.text.isEmpty())
        return std::nullopt;
    const RefinedAnswer parsed = RefinedAnswer::parse(answer.text);
    KeptVersion kept;
    // A chat id that the store no longer finds leads to a new chat, not to a failure.
    const HistoryItem *chat = request.chatId ? store.getHistoryItem(*request.chatId) : nullptr;
    if (chat) {
        kept.chatId = chat->id;
        const Revision *revision =
            store.addRevision(kept.chatId, parsed.prompt, pair.model, request.inputText,
                              request.templateId, request.templateName, request.changeType);
        if (!revision)
            return std::nullopt;
        kept.versionId = revision->id;
        // Counted after the revision was added, so the first revision gets 1; index 0 is the
        // chat's first version, as in the branch below, where the version id is the chat's own id.
        kept.versionIndex = static_cast<int>(store.getHistoryItem(kept.chatId)->revisions.size());
    } else {
        const HistoryItem created =
            store.addToHistory(request.inputText, parsed.prompt, parsed.title, pair.model);
        kept.chatId = created.id;
        kept.versionId = created.id;
    }
    // The entry was queued when the call ended, and the chat's own write before this.
    if (database && !answer.meteringId.isEmpty())
        link(database, answer.meteringId, kept.chatId, kept.versionId);
    return kept;
}

} // namespace quilltide

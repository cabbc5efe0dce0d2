/*
 * Answers two MCP tool calls about stored chats: a list of short summaries, optionally filtered by
 * text, and one chat with its versions. The static definitions tell a client the shape of the
 * arguments, and the two coroutines check those arguments, await the database and build the JSON
 * through the helpers in the unnamed namespace. Bad arguments and a thrown Error come back as
 * McpToolResult errors. The database pointer is the only state, so calls need no particular order,
 * though the id for the second tool normally comes from the first.
 */
#include "cli/mcp/mcphistorytools.h"

#include "cli/mcp/mcptoolresult.h"
#include "host/error.h"
#include "storage/historydatabase.h"

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

std::string text(const QString &value) {
    return value.toStdString();
}

// The four keys must stay in step with kChatListSchema, which declares them as required; callers
// pass a missing title as an empty string rather than leaving it out.
json chatSummary(const QString &id, qint64 timestamp, const QString &title, qint64 versions) {
    return {
        {"id", text(id)}, {"title", text(title)}, {"timestamp", timestamp}, {"versions", versions}};
}

// Every version of the chat in the window's numbering: v1 is the chat's own text.
json chatDetails(const HistoryItem &chat) {
    json versions = json::array();
    versions.push_back({{"label", "v1"},
                        {"content", text(chat.refinedPrompt.toString())},
                        {"model", text(chat.model)},
                        {"timestamp", chat.timestamp},
                        {"input", text(chat.originalPrompt.toString())},
                        {"template", text(chat.systemPromptName)}});
    // Revisions start at v2 because v1 is already pushed: index 0 gives "v2", so a chat with three
    // revisions ends at v4. Only these entries carry changeType.
    for (qsizetype n = 0; n < chat.revisions.size(); ++n) {
        const Revision &revision = chat.revisions.at(n);
        versions.push_back({{"label", "v" + std::to_string(n + 2)},
                            {"content", text(revision.content)},
                            {"model", text(revision.model)},
                            {"timestamp", revision.timestamp},
                            {"input", text(revision.inputPrompt)},
                            {"template", text(revision.systemPromptName)},
                            {"changeType", text(changeTypeToString(revision.changeType))}});
    }
    // Absent tags give an empty array, so the key is present in each answer.
    json tags = json::array();
    for (const Tag &tag : chat.tags.value_or(QList<Tag>()))
        tags.push_back(text(tag.name));
    return {{"id", text(chat.id)},         {"title", text(chat.title.value_or(QString()))},
            {"timestamp", chat.timestamp}, {"originalPrompt", text(chat.originalPrompt.toString())},
            {"tags", std::move(tags)},     {"versions", std::move(versions)}};
}

const json kChatListSchema = {
    {"type", "object"},
    {"properties",
     {{"chats",
       {{"type", "array"},
        {"items",
         {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"title", {{"type", "string"}}},
            {"timestamp", {{"type", "integer"}}},
            {"versions", {{"type", "integer"}}}}},
          {"required", json::array({"id", "title", "timestamp", "versions"})}}}}}}},
    {"required", json::array({"chats"})}};

} // namespace

McpHistoryTools::McpHistoryTools(HistoryDatabase *database)
    : m_database(database) {}

// The upper limit comes from kMaxLimit, but the 20 in the description is plain text and has to be
// edited together with kDefaultLimit.
json McpHistoryTools::listDefinition() {
    return {{"name", "list_history"},
            {"title", "List refined prompts"},
            {"description", "Lists chats of the user's Quilltide history, newest first: id, "
                            "title, time (milliseconds since 1970) and number of versions."},
            {"inputSchema",
             {{"type", "object"},
              {"properties",
               {{"query",
                 {{"type", "string"},
                  {"description", "Only chats whose title, first input or first result "
                                  "contain this text (letter case ignored)."}}},
                {"limit",
                 {{"type", "integer"},
                  {"minimum", 1},
                  {"maximum", kMaxLimit},
                  {"description", "At most this many chats (20 when left out)."}}}}}}},
            {"outputSchema", kChatListSchema}};
}

// Declares no outputSchema, so a change to the fields of chatDetails has no schema to follow.
json McpHistoryTools::getDefinition() {
    return {{"name", "get_chat"},
            {"title", "Get a chat"},
            {"description", "Every version of one chat of the user's Quilltide history, with "
                            "the input and template each was made from."},
            {"inputSchema",
             {{"type", "object"},
              {"properties",
               {{"id",
                 {{"type", "string"}, {"description", "The chat id, as list_history gives it."}}}}},
              {"required", json::array({"id"})}}}};
}

QCoro::Task<json> McpHistoryTools::listHistory(json arguments) {
    if (!m_database)
        co_return McpToolResult::error(QStringLiteral("The history is not available"));
    QString query;
    int limit = kDefaultLimit;
    // An explicit null counts as left out, here and for limit.
    if (const auto found = arguments.find("query"); found != arguments.end() && !found->is_null()) {
        if (!found->is_string())
            co_return McpToolResult::error(QStringLiteral("query must be a string"));
        // A query of blanks becomes empty here and so lists chats unfiltered.
        query = QString::fromStdString(found->get<std::string>()).trimmed();
    }
    if (const auto found = arguments.find("limit"); found != arguments.end() && !found->is_null()) {
        // The range is checked on the 64-bit value before it is narrowed to int, so 5000000000 is
        // refused instead of wrapping into another number. A value written as 20.0 is refused too,
        // because it parses as a floating-point number.
        if (!found->is_number_integer() || found->get<qint64>() < 1 ||
            found->get<qint64>() > kMaxLimit)
            co_return McpToolResult::error(
                QStringLiteral("limit must be a whole number from 1 to %1").arg(kMaxLimit));
        limit = found->get<int>();
    }
    json chats = json::array();
    QString failure;
    try {
        if (query.isEmpty()) {
            // Summaries are enough without a query. Nothing is sorted here, so the newest-first
            // order promised in the tool description rests on the order the database returns.
            const QList<ChatSummary> summaries = co_await m_database->getHistorySummaries();
            for (const ChatSummary &chat : summaries) {
                if (chats.size() >= size_t(limit))
                    break;
                chats.push_back(chatSummary(chat.id.toString(), chat.timestamp,
                                            chat.title.value_or(Utf8Text()).toString(),
                                            chat.versionCount));
            }
        } else {
            // Searching needs the texts, so history items are loaded instead of summaries. Only
            // the title, first input and first result are compared; a word found only in a later
            // revision does not match.
            const QList<HistoryItem> all = co_await m_database->getAllHistoryWithoutRevisionTexts();
            for (const HistoryItem &chat : all) {
                // Tested before each comparison, so the limit counts matches and not chats looked
                // at: with limit 2 and matches at positions 1, 3 and 4, the loop stops on reaching
                // position 4.
                if (chats.size() >= size_t(limit))
                    break;
                const QString title = chat.title.value_or(QString());
                // The count passed on for a match is revisions plus one, as the chat's own text is
                // v1; this agrees with the number of entries chatDetails builds.
                if (title.contains(query, Qt::CaseInsensitive) ||
                    chat.originalPrompt.toString().contains(query, Qt::CaseInsensitive) ||
                    chat.refinedPrompt.toString().contains(query, Qt::CaseInsensitive))
                    chats.push_back(
                        chatSummary(chat.id, chat.timestamp, title, chat.revisions.size() + 1));
            }
        }
    } catch (const Error &error) {
        // Only the text is kept; the error result is built after the try block, so a partly filled
        // list is not returned.
        failure = error.message();
    }
    if (!failure.isEmpty())
        co_return McpToolResult::error(
            QStringLiteral("Could not read the history: %1").arg(failure));
    co_return McpToolResult::structured({{"chats", std::move(chats)}});
}

QCoro::Task<json> McpHistoryTools::getChat(json arguments) {
    if (!m_database)
        co_return McpToolResult::error(QStringLiteral("The history is not available"));
    const auto found = arguments.find("id");
    // A missing, null or non-string id gets the same answer. The id is not trimmed, so it has to
    // be passed exactly as listed.
    if (found == arguments.end() || !found->is_string())
        co_return McpToolResult::error(
            QStringLiteral("id is required: a chat id from list_history"));
    const QString id = QString::fromStdString(found->get<std::string>());
    // Three outcomes stay apart: failure holds the error text when the read threw, chat is empty
    // when the read worked but found nothing, and otherwise chat holds the item.
    std::optional<HistoryItem> chat;
    QString failure;
    try {
        chat = co_await m_database->getHistoryItem(id);
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!failure.isEmpty())
        co_return McpToolResult::error(
            QStringLiteral("Could not read the history: %1").arg(failure));
    if (!chat)
        co_return McpToolResult::error(QStringLiteral("No chat with id %1").arg(id));
    co_return McpToolResult::structured(chatDetails(*chat));
}

} // namespace quilltide

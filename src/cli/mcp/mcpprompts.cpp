/*
 * Turns a list of templates into the JSON results for listing prompts and for fetching one with
 * the caller's text added. Both functions are static and work on the list they are given, so
 * nothing is kept between calls. The id published by the listing is the key the fetch looks up,
 * and bad parameters leave as a JsonRpcError.
 */
#include "cli/mcp/mcpprompts.h"

#include "cli/mcp/jsonrpcerror.h"

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

json textMessage(const QString &text) {
    return {{"role", "user"}, {"content", {{"type", "text"}, {"text", text.toStdString()}}}};
}

} // namespace

json McpPrompts::list(const QList<SystemPrompt> &templates) {
    // Starting from an explicit array keeps an empty template list as [] rather than null.
    json prompts = json::array();
    for (const SystemPrompt &prompt : templates) {
        json entry = {{"name", prompt.id.toStdString()}, {"title", prompt.name.toStdString()}};
        if (prompt.description && !prompt.description->isEmpty())
            entry["description"] = prompt.description->toStdString();
        entry["arguments"] =
            json::array({{{"name", "text"},
                          {"description", "The rough prompt to refine with this template."},
                          {"required", true}}});
        prompts.push_back(std::move(entry));
    }
    return {{"prompts", std::move(prompts)}};
}

json McpPrompts::get(const QList<SystemPrompt> &templates, const json &params) {
    // The type and key tests must come first: operator[] on a const json has no defined result for
    // a missing key.
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        throw JsonRpcError{JsonRpcError::invalidParams, "prompts/get needs a prompt name"};
    const QString name = QString::fromStdString(params["name"].get<std::string>());
    const auto found = std::find_if(templates.cbegin(), templates.cend(),
                                    [&name](const SystemPrompt &p) { return p.id == name; });
    if (found == templates.cend())
        throw JsonRpcError{JsonRpcError::invalidParams, "Unknown prompt: " + name.toStdString()};
    const auto given = params.find("arguments");
    // Parentheses matter for the copy: json{*given} could wrap the object in a one-element array.
    const json arguments =
        given == params.end() || given->is_null() ? json::object() : json(*given);
    // An empty string passes; only a missing or non-string text is refused.
    if (!arguments.is_object() || !arguments.contains("text") || !arguments["text"].is_string())
        throw JsonRpcError{JsonRpcError::invalidParams,
                           "Missing required argument: text (a string)"};
    json result;
    result["description"] = found->name.toStdString() +
                            ": the first message holds the template's instructions (a system "
                            "message), the second the text to refine";
    // The order has to match the description above, which tells the client what each message is.
    result["messages"] =
        json::array({textMessage(found->content),
                     textMessage(QString::fromStdString(arguments["text"].get<std::string>()))});
    return result;
}

} // namespace quilltide

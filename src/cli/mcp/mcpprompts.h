#pragma once

#include "model/records.h"

#include <QList>

#include <nlohmann/json.hpp>

namespace quilltide {

// The prompt templates as MCP prompts: one per template, named by its id, taking the rough
// text as the argument `text`.
class McpPrompts final {
public:
    // The `prompts/list` result.
    static nlohmann::ordered_json list(const QList<SystemPrompt> &templates);
    // The `prompts/get` result for `params`; throws JsonRpcError for an unknown name or a
    // missing text. MCP messages have no system role, so the template comes first as a user
    // message of its own and the text follows as a second one.
    static nlohmann::ordered_json get(const QList<SystemPrompt> &templates,
                                      const nlohmann::ordered_json &params);
};

} // namespace quilltide

#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace quilltide {

// The shapes of a `tools/call` result.
namespace McpToolResult {

// A failure the calling model can read and act on, not a protocol error.
inline nlohmann::ordered_json error(const QString &message) {
    return {{"content", {{{"type", "text"}, {"text", message.toStdString()}}}}, {"isError", true}};
}

// Structured content, with its JSON text as the text block older clients read.
inline nlohmann::ordered_json structured(nlohmann::ordered_json content) {
    const std::string text = content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {{"content", {{{"type", "text"}, {"text", text}}}},
            {"structuredContent", std::move(content)},
            {"isError", false}};
}

} // namespace McpToolResult

} // namespace quilltide

#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quilltide {

// Reads JSON that comes from outside the program (files, providers) so that no text can crash
// it: nesting is limited while parsing, since deep documents overflow the stack of the
// library's recursive printing, copying and comparing, and every failure of the library, not
// only a syntax error (a number out of range, say), reads as "not JSON".
class BoundedJson final {
public:
    // Deeper than any document or event of ours; far below what the stack can take.
    static constexpr int kMaxDepth = 256;

    // nullopt when `text` is not JSON or nests deeper than kMaxDepth; the reason is in `why`.
    static std::optional<nlohmann::json> parse(std::string_view text, std::string *why = nullptr);
    static std::optional<nlohmann::ordered_json> parseOrdered(std::string_view text,
                                                              std::string *why = nullptr);
};

} // namespace quilltide

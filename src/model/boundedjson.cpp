#include "model/boundedjson.h"

namespace quilltide {

namespace {

struct TooDeep {};

template <typename Json> std::optional<Json> parseBounded(std::string_view text, std::string *why) {
    const typename Json::parser_callback_t limit = [](int depth,
                                                      nlohmann::json::parse_event_t event, Json &) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= BoundedJson::kMaxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit);
    } catch (const nlohmann::json::exception &error) {
        if (why)
            *why = error.what();
    } catch (const TooDeep &) {
        if (why)
            *why = "nested deeper than " + std::to_string(BoundedJson::kMaxDepth) + " levels";
    }
    return std::nullopt;
}

} // namespace

std::optional<nlohmann::json> BoundedJson::parse(std::string_view text, std::string *why) {
    return parseBounded<nlohmann::json>(text, why);
}

std::optional<nlohmann::ordered_json> BoundedJson::parseOrdered(std::string_view text,
                                                                std::string *why) {
    return parseBounded<nlohmann::ordered_json>(text, why);
}

} // namespace quilltide

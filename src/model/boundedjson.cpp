#include "model/boundedjson.h"

namespace quilltide {

namespace {

// A first pass that builds nothing and only counts how deep containers nest. The library's
// parser callback would do the same in one pass, but it scans the enclosing array after every
// element it keeps, which makes a long list cost the square of its length (80 seconds for the
// 200,000 names a large answer can hold).
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool tooDeep = false;
    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool key(string_t &) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &failure) override {
        error = failure.what();
        return false;
    }

private:
    bool open() {
        if (m_depth >= BoundedJson::kMaxDepth) {
            tooDeep = true;
            return false;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
};

template <typename Json> std::optional<Json> parseBounded(std::string_view text, std::string *why) {
    DepthCheck check;
    bool wellFormed = false;
    try {
        wellFormed = nlohmann::json::sax_parse(text.begin(), text.end(), &check);
    } catch (const nlohmann::json::exception &error) {
        check.error = error.what();
    }
    if (!wellFormed) {
        if (why)
            *why = check.tooDeep
                       ? "nested deeper than " + std::to_string(BoundedJson::kMaxDepth) + " levels"
                       : check.error;
        return std::nullopt;
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &error) {
        if (why)
            *why = error.what();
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

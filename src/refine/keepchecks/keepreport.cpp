/*
 * Filters a keep report by kind and converts it to JSON and text and back. Writing names the kinds
 * through keepKindToString, and reading looks them up again, so the stored form doesn't depend on
 * the enum's numbers. Reading is lenient: unusable entries are passed over one by one, and only an
 * input that is no JSON object, or text that fails to parse, gives no report.
 */
#include "refine/keepchecks/keepreport.h"

#include "host/error.h"
#include "model/recordsjson.h"

namespace quilltide {

QList<KeepItem> KeepReport::droppedOf(KeepKind kind) const {
    QList<KeepItem> items;
    for (const KeepItem &item : dropped)
        if (item.kind == kind)
            items.append(item);
    return items;
}

nlohmann::ordered_json KeepReport::toJson() const {
    nlohmann::ordered_json keptJson = nlohmann::ordered_json::object();
    // "answer" has nothing to count: a result either is a rewrite or not.
    for (int n = 0; n < keepKindCount; ++n)
        if (static_cast<KeepKind>(n) != KeepKind::answer)
            keptJson[keepKindToString(static_cast<KeepKind>(n)).toStdString()] =
                kept.at(static_cast<size_t>(n));
    nlohmann::ordered_json droppedJson = nlohmann::ordered_json::array();
    for (const KeepItem &item : dropped)
        droppedJson.push_back({{"kind", keepKindToString(item.kind).toStdString()},
                               {"text", item.text.toStdString()}});
    // Pairs that start with a string make nlohmann build an object here, not an array of arrays.
    return {{"kept", std::move(keptJson)}, {"dropped", std::move(droppedJson)}};
}

std::optional<KeepReport> KeepReport::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object())
        return std::nullopt;
    // Starts with zero counts and no dropped items, so an object with neither member still yields
    // an empty report, not nullopt.
    KeepReport report;
    const auto kept = json.find("kept");
    if (kept != json.end() && kept->is_object()) {
        for (const auto &[name, count] : kept->items()) {
            const auto kind = keepKindFromString(QString::fromStdString(name));
            if (kind && count.is_number_integer())
                report.kept.at(static_cast<size_t>(*kind)) = count.get<int>();
        }
    }
    const auto dropped = json.find("dropped");
    if (dropped != json.end() && dropped->is_array()) {
        for (const auto &item : *dropped) {
            // The contains() tests must come first, since operator[] on a const object requires
            // the key to exist.
            if (!item.is_object() || !item.contains("kind") || !item.contains("text") ||
                !item["kind"].is_string() || !item["text"].is_string())
                continue;
            const auto kind = keepKindFromString(QString::fromStdString(item["kind"]));
            if (kind)
                report.dropped.append(
                    {*kind, QString::fromStdString(item["text"].get<std::string>())});
        }
    }
    return report;
}

QString KeepReport::toText() const {
    return jsonToText(toJson());
}

std::optional<KeepReport> KeepReport::fromText(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    // A parse Error ends here, so callers have only nullopt to handle.
    try {
        return fromJson(jsonFromText(text));
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace quilltide

#pragma once

#include "refine/keepchecks/keepitem.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace quilltide {

// What the keep-checks found for one version: how many items of each kind the result kept,
// and what it dropped. Stored with the version as JSON text:
// {"kept": {"placeholder": 3, ...}, "dropped": [{"kind": "placeholder", "text": "{{tone}}"}]}
struct KeepReport {
    std::array<int, keepKindCount> kept{};
    QList<KeepItem> dropped;

    int keptOf(KeepKind kind) const { return kept.at(static_cast<size_t>(kind)); }
    QList<KeepItem> droppedOf(KeepKind kind) const;
    bool hasDropped() const { return !dropped.isEmpty(); }

    nlohmann::ordered_json toJson() const;
    // Unknown kinds and members are skipped; nullopt when the JSON is not a report at all.
    static std::optional<KeepReport> fromJson(const nlohmann::ordered_json &json);
    QString toText() const;
    // nullopt for an empty, broken or foreign text: a version without a check.
    static std::optional<KeepReport> fromText(const QString &text);

    bool operator==(const KeepReport &) const = default;
};

} // namespace quilltide

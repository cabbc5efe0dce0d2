#pragma once

#include <optional>

#include "storage/appstate.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace quilltide {

// The persisted form of the store: a JSON document {"state": ..., "version": 12} holding the
// settings and the small interface state, never chats, skills or keys. Reading upgrades older
// documents one step and merges them over the defaults.
class StoreDocument final {
public:
    static constexpr int kVersion = 12;

    struct Loaded {
        AppState state;
        // The stored version was another number: the caller writes the document back.
        bool migrated = false;
        // The text was not valid JSON; the defaults stand.
        bool unreadable = false;
        // The version, when it is above kVersion: written by a newer release.
        std::optional<int> newerVersion;
    };

    // `builtIns` is the current built-in template list, used by the merge and migrations.
    explicit StoreDocument(QList<SystemPrompt> builtIns);

    AppState defaults() const;
    // The document text for `state`, with chats, skills, keys and three flags blanked.
    QString write(const AppState &state) const;
    // As write(), but the key fields hold `keptKeys`: the plain keys an older document holds
    // stay there while the vault cannot take them.
    QString write(const AppState &state, const ApiKeys &keptKeys) const;
    // The state a stored text gives; an empty text gives the defaults.
    Loaded read(const QString &text) const;

    // One migration step for a document of `version` (the steps do not chain).
    nlohmann::ordered_json migrate(int version, nlohmann::ordered_json state) const;
    // A stored state laid over the defaults.
    AppState merge(const nlohmann::ordered_json &stored) const;

private:
    QList<SystemPrompt> m_builtIns;
};

} // namespace quilltide

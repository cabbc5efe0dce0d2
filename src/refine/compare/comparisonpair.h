#pragma once

#include "model/records.h"

#include <QString>

#include <optional>

namespace quilltide {

// One provider and one of its models, as a comparison sends to them.
struct ComparisonPair {
    ProviderId provider = ProviderId::openai;
    QString model;

    // "openai:gpt-4o-mini"
    QString key() const;
    // "OpenAI · gpt-4o-mini"
    QString label() const;
    // "provider:model"; the model may hold colons itself ("ollama:llama3.2:latest").
    static std::optional<ComparisonPair> parse(const QString &text);

    bool operator==(const ComparisonPair &) const = default;
};

} // namespace quilltide

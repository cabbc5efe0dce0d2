/*
 * Converts a provider/model pair to its key and label texts, and parses a key back.
 */
#include "refine/compare/comparisonpair.h"

#include "providers/providerregistry.h"

namespace quilltide {

QString ComparisonPair::key() const {
    return providerIdToString(provider) + QLatin1Char(':') + model;
}

QString ComparisonPair::label() const {
    return providerDisplayName(provider) + QStringLiteral(" · ") + model;
}

// Splits at the first colon: "ollama:llama3.2:latest" gives "ollama" and "llama3.2:latest". No
// colon, an empty or unknown provider, or a blank model gives nullopt.
std::optional<ComparisonPair> ComparisonPair::parse(const QString &text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const auto provider = providerIdFromString(text.left(colon));
    const QString model = text.mid(colon + 1).trimmed();
    if (!provider || model.isEmpty())
        return std::nullopt;
    return ComparisonPair{*provider, model};
}

} // namespace quilltide

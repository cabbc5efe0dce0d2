#pragma once

#include "model/records.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quilltide {

// Prices of one model per million input (prompt) and output (completion) tokens. The table
// names no currency and none is ever shown.
struct ModelPricing {
    double input = 0;
    double output = 0;

    bool operator==(const ModelPricing &) const = default;
};

// The price row of a model by its exact identifier; {0, 0} for ollama whatever the model;
// nullopt for a model without a row.
std::optional<ModelPricing> getModelPricing(ProviderId provider, const QString &model);

// The cost of one call: 0 for ollama; nullopt when either count is missing or the model has no
// price row; otherwise the exact (unrounded) sum of both token prices.
std::optional<double> calculateCost(ProviderId provider, const QString &model,
                                    std::optional<qint64> inputTokens,
                                    std::optional<qint64> outputTokens);

} // namespace quilltide

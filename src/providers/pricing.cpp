#include "providers/pricing.h"

#include <array>

namespace quilltide {

namespace {

struct PriceRow {
    ProviderId provider;
    const char *model;
    double input;
    double output;
};

using P = ProviderId;

// Keyed by the identifier exactly as sent; a catalogue id spelled differently has no price.
constexpr std::array kPriceTable = {
    PriceRow{P::openai, "gpt-4o", 2.5, 10},
    PriceRow{P::openai, "gpt-4o-mini", 0.15, 0.6},
    PriceRow{P::openai, "gpt-4-turbo", 10, 30},
    PriceRow{P::openai, "gpt-4", 30, 60},
    PriceRow{P::openai, "gpt-3.5-turbo", 0.5, 1.5},
    PriceRow{P::openai, "gpt-5-mini-2025-08-07", 0.2, 0.8},
    PriceRow{P::openai, "gpt-5-nano", 0.1, 0.4},
    PriceRow{P::openai, "gpt-5.1-2025-11-13", 3, 12},
    PriceRow{P::anthropic, "claude-3-opus-20240229", 15, 75},
    PriceRow{P::anthropic, "claude-3-sonnet-20240229", 3, 15},
    PriceRow{P::anthropic, "claude-3-haiku-20240307", 0.25, 1.25},
    PriceRow{P::anthropic, "claude-3-5-sonnet-20241022", 3, 15},
    PriceRow{P::anthropic, "claude-haiku-4.5", 0.3, 1.5},
    PriceRow{P::anthropic, "claude-sonnet-4.5", 3.5, 17.5},
    PriceRow{P::anthropic, "claude-opus-4.5", 5, 25},
    PriceRow{P::groq, "llama-3.3-70b-versatile", 0.59, 0.79},
    PriceRow{P::groq, "llama-3.1-8b-instant", 0.05, 0.08},
    PriceRow{P::groq, "mixtral-8x7b-32768", 0.24, 0.24},
    PriceRow{P::groq, "openai/gpt-oss-20b", 0.15, 0.2},
    PriceRow{P::groq, "qwen/qwen3-32b", 0.2, 0.3},
    PriceRow{P::groq, "groq/compound-mini", 0.1, 0.15},
    PriceRow{P::openrouter, "openai/gpt-4o", 2.5, 10},
    PriceRow{P::openrouter, "openai/gpt-4o-mini", 0.15, 0.6},
    PriceRow{P::openrouter, "anthropic/claude-3-opus", 15, 75},
    PriceRow{P::openrouter, "anthropic/claude-3-sonnet", 3, 15},
    PriceRow{P::openrouter, "anthropic/claude-3-haiku", 0.25, 1.25},
    PriceRow{P::openrouter, "google/gemini-pro", 0.5, 1.5},
    PriceRow{P::openrouter, "openai/gpt-5-nano", 0.1, 0.4},
    PriceRow{P::openrouter, "google/gemini-2.5-flash", 0.4, 1.2},
    PriceRow{P::openrouter, "anthropic/claude-haiku-4.5", 0.3, 1.5},
    PriceRow{P::openrouter, "anthropic/claude-sonnet-4.5", 3.5, 17.5},
    PriceRow{P::openrouter, "xai/grok-code-fast-1", 0.5, 1},
    PriceRow{P::vercel, "openai/gpt-4o", 2.5, 10},
    PriceRow{P::vercel, "openai/gpt-4o-mini", 0.15, 0.6},
    PriceRow{P::vercel, "anthropic/claude-3-opus", 15, 75},
    PriceRow{P::vercel, "anthropic/claude-3-sonnet", 3, 15},
    PriceRow{P::vercel, "google/gemini-pro", 0.5, 1.5},
    PriceRow{P::vercel, "openai/gpt-5-mini", 0.2, 0.8},
    PriceRow{P::vercel, "google/gemini-2.5-flash-lite", 0.3, 0.9},
    PriceRow{P::vercel, "anthropic/claude-haiku-4.5", 0.3, 1.5},
    PriceRow{P::vercel, "anthropic/claude-sonnet-4.5", 3.5, 17.5},
    PriceRow{P::vercel, "xai/grok-code-fast-1", 0.5, 1},
};

} // namespace

std::optional<ModelPricing> getModelPricing(ProviderId provider, const QString &model) {
    if (provider == ProviderId::ollama)
        return ModelPricing{0, 0};
    for (const PriceRow &row : kPriceTable) {
        if (row.provider == provider && model == QLatin1StringView(row.model))
            return ModelPricing{row.input, row.output};
    }
    return std::nullopt;
}

std::optional<double> calculateCost(ProviderId provider, const QString &model,
                                    std::optional<qint64> inputTokens,
                                    std::optional<qint64> outputTokens) {
    if (provider == ProviderId::ollama)
        return 0.0;
    if (!inputTokens || !outputTokens)
        return std::nullopt;
    const auto pricing = getModelPricing(provider, model);
    if (!pricing)
        return std::nullopt;
    return static_cast<double>(*inputTokens) / 1'000'000 * pricing->input +
           static_cast<double>(*outputTokens) / 1'000'000 * pricing->output;
}

} // namespace quilltide

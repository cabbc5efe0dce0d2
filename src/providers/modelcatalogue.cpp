#include "providers/modelcatalogue.h"

namespace quilltide {

namespace {

CatalogueModel entry(const char *id, const char *name) {
    return {QString::fromLatin1(id), QString::fromLatin1(name)};
}

} // namespace

QList<CatalogueModel> builtInModels(ProviderId id) {
    switch (id) {
    case ProviderId::openai:
        return {entry("gpt-5-mini-2025-08-07", "GPT-5 Mini"),
                entry("gpt-5-nano-2025-08-07", "GPT-5 Nano"),
                entry("gpt-5.1-2025-11-13", "GPT-5.1")};
    case ProviderId::anthropic:
        // The vendor's own ids use hyphens; the gateways' ids below use a dot.
        return {entry("claude-haiku-4-5", "Claude Haiku 4.5"),
                entry("claude-sonnet-4-5", "Claude Sonnet 4.5"),
                entry("claude-opus-4-5", "Claude Opus 4.5"),
                entry("claude-sonnet-4-6", "Claude Sonnet 4.6"),
                entry("claude-opus-4-8", "Claude Opus 4.8")};
    case ProviderId::ollama:
        return {entry("llama3.2", "Llama 3.2")};
    case ProviderId::vercel:
        return {entry("google/gemini-2.5-flash-lite", "Gemini 2.5 Flash Lite"),
                entry("openai/gpt-5-mini", "GPT-5 Mini"),
                entry("anthropic/claude-haiku-4.5", "Claude Haiku 4.5"),
                entry("anthropic/claude-sonnet-4.5", "Claude Sonnet 4.5"),
                entry("xai/grok-code-fast-1", "Grok Code Fast 1")};
    case ProviderId::openrouter:
        return {entry("openai/gpt-5-nano", "GPT-5 Nano"),
                entry("google/gemini-2.5-flash", "Gemini 2.5 Flash"),
                entry("anthropic/claude-haiku-4.5", "Claude Haiku 4.5"),
                entry("anthropic/claude-sonnet-4.5", "Claude Sonnet 4.5"),
                entry("xai/grok-code-fast-1", "Grok Code Fast 1")};
    case ProviderId::groq:
        return {entry("llama-3.3-70b-versatile", "Llama 3.3 70B"),
                entry("llama-3.1-8b-instant", "Llama 3.1 8B Instant"),
                entry("openai/gpt-oss-20b", "OpenAI GPT-OSS 20B"),
                entry("qwen/qwen3-32b", "Qwen 3 32B"),
                entry("groq/compound-mini", "Groq Compound Mini")};
    }
    return {};
}

QList<ModelOption> modelOptions(ProviderId id, const CustomModels &customModels) {
    QList<ModelOption> options;
    for (const CatalogueModel &model : builtInModels(id))
        options.append({model.name, model.id, false});
    // An out-of-range value has no custom list to read.
    if (builtInModels(id).isEmpty())
        return options;
    for (const QString &custom : customModels.models(id))
        options.append({custom + QStringLiteral(" (custom)"), custom, true});
    return options;
}

QString firstModel(ProviderId id) {
    const QList<CatalogueModel> models = builtInModels(id);
    return models.isEmpty() ? QString() : models.first().id;
}

QString modelAfterSwitch(ProviderId from, ProviderId to, const QString &model,
                         const CustomModels &customModels) {
    if (from == to)
        return model;
    for (const ModelOption &option : modelOptions(to, customModels))
        if (option.value == model)
            return model;
    return firstModel(to);
}

} // namespace quilltide

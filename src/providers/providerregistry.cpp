#include "providers/providerregistry.h"

namespace quilltide {

QString providerGroupToString(ProviderGroup group) {
    switch (group) {
    case ProviderGroup::local:
        return QStringLiteral("local");
    case ProviderGroup::gateway:
        return QStringLiteral("gateway");
    case ProviderGroup::providers:
        break;
    }
    return QStringLiteral("providers");
}

QString providerDisplayName(ProviderId id) {
    switch (id) {
    case ProviderId::openai:
        return QStringLiteral("OpenAI");
    case ProviderId::anthropic:
        return QStringLiteral("Anthropic");
    case ProviderId::ollama:
        return QStringLiteral("Ollama");
    case ProviderId::vercel:
        return QStringLiteral("Vercel AI");
    case ProviderId::openrouter:
        return QStringLiteral("OpenRouter");
    case ProviderId::groq:
        return QStringLiteral("Groq");
    }
    return QString();
}

QList<ProviderId> providerDisplayOrder() {
    return {ProviderId::openai, ProviderId::anthropic,  ProviderId::ollama,
            ProviderId::vercel, ProviderId::openrouter, ProviderId::groq};
}

ProviderGroup providerGroup(ProviderId id) {
    if (providerGroupMembers(ProviderGroup::local).contains(id))
        return ProviderGroup::local;
    if (providerGroupMembers(ProviderGroup::gateway).contains(id))
        return ProviderGroup::gateway;
    return ProviderGroup::providers;
}

QList<ProviderGroup> providerGroups() {
    return {ProviderGroup::local, ProviderGroup::gateway, ProviderGroup::providers};
}

QList<ProviderId> providerGroupMembers(ProviderGroup group) {
    switch (group) {
    case ProviderGroup::local:
        return {ProviderId::ollama};
    case ProviderGroup::gateway:
        return {ProviderId::vercel, ProviderId::openrouter};
    case ProviderGroup::providers:
        break;
    }
    return {ProviderId::openai, ProviderId::anthropic, ProviderId::groq};
}

QString keyPlaceholder(ProviderId id) {
    switch (id) {
    case ProviderId::openai:
        return QStringLiteral("sk-...");
    case ProviderId::anthropic:
        return QStringLiteral("sk-ant-...");
    case ProviderId::openrouter:
        return QStringLiteral("sk-or-...");
    case ProviderId::groq:
        return QStringLiteral("gsk_...");
    case ProviderId::vercel:
    case ProviderId::ollama:
        break;
    }
    return QStringLiteral("API key");
}

QString defaultOllamaBaseUrl() {
    return QStringLiteral("http://localhost:11434");
}

QString defaultVercelGatewayUrl() {
    return QStringLiteral("https://ai-gateway.vercel.sh/v1");
}

QString defaultOpenrouterGatewayUrl() {
    return QStringLiteral("https://openrouter.ai/api/v1");
}

} // namespace quilltide

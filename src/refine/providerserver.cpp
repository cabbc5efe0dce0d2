/*
 * Works out which server a request's options point to and adds it to an error text. baseOf() picks
 * the setting that belongs to the provider, of() strips it down, and annotate() leaves the message
 * alone when that gives nothing.
 */
#include "refine/providerserver.h"

#include "providers/providerregistry.h"

#include <QUrl>

namespace quilltide {

namespace {

// An empty override counts as not set.
QString configured(const std::optional<QString> &value, const QString &fallback) {
    return value && !value->isEmpty() ? *value : fallback;
}

QString baseOf(const CompletionOptions &options) {
    switch (options.provider) {
    case ProviderId::openai:
        return configured(options.apiBase, QStringLiteral("https://api.openai.com"));
    case ProviderId::anthropic:
        return configured(options.apiBase, QStringLiteral("https://api.anthropic.com"));
    case ProviderId::groq:
        return configured(options.apiBase, QStringLiteral("https://api.groq.com"));
    case ProviderId::openrouter:
        return configured(options.openrouterGatewayUrl, defaultOpenrouterGatewayUrl());
    case ProviderId::vercel:
        // There is no fallback here: without a gateway URL the base is empty and of() answers "".
        return options.vercelGatewayUrl.value_or(QString());
    case ProviderId::ollama:
        return configured(options.baseUrl, defaultOllamaBaseUrl());
    }
    return QString();
}

} // namespace

QString ProviderServer::of(const CompletionOptions &options) {
    const QUrl url(baseOf(options).trimmed(), QUrl::StrictMode);
    // A base without a scheme fails here: "localhost:11434" parses with "localhost" as the scheme
    // and no host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QString();
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString();
}

QString ProviderServer::annotate(const QString &message, const CompletionOptions &options) {
    const QString server = of(options);
    // The containment test also makes a second annotate() with the same options harmless.
    if (server.isEmpty() || message.contains(server))
        return message;
    return message + QStringLiteral(" (") + server + QLatin1Char(')');
}

} // namespace quilltide

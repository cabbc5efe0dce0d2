#include "providers/pagenetworkpolicy.h"

#include <QStringList>

#include <array>

namespace quilltide {

namespace {

constexpr std::array<QLatin1StringView, 5> kSecureHosts = {
    QLatin1StringView("ai-gateway.vercel.sh"), QLatin1StringView("api.openai.com"),
    QLatin1StringView("api.anthropic.com"),    QLatin1StringView("api.groq.com"),
    QLatin1StringView("api.bytez.com"),
};

constexpr std::array<QLatin1StringView, 2> kSecureDomains = {
    QLatin1StringView("vercel.app"),
    QLatin1StringView("amazonaws.com"),
};

// Four decimal octets without leading zeros, or nullopt for any other name.
std::optional<std::array<int, 4>> dottedQuad(const QString &host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> octets{};
    for (qsizetype i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        octets[static_cast<std::size_t>(i)] = value;
    }
    return octets;
}

bool isPrivateHost(const QString &host) {
    if (host == QLatin1StringView("localhost"))
        return true;
    const auto quad = dottedQuad(host);
    if (!quad)
        return false;
    const auto &q = *quad;
    return (q[0] == 127 && q[1] == 0 && q[2] == 0 && q[3] == 1) || q[0] == 10 ||
           (q[0] == 192 && q[1] == 168) || (q[0] == 172 && q[1] == 16);
}

bool isSecureHost(const QString &host) {
    for (const auto allowed : kSecureHosts)
        if (host == allowed)
            return true;
    for (const auto domain : kSecureDomains)
        if (host.size() > domain.size() + 1 && host.endsWith(domain) &&
            host[host.size() - domain.size() - 1] == u'.')
            return true;
    return false;
}

} // namespace

std::optional<QString> PageNetworkPolicy::refusal(const QUrl &url) const {
    const auto refuse = [&url] {
        const QString shown = url.isValid()
                                  ? url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                                        QUrl::RemoveFragment)
                                  : QStringLiteral("(invalid URL)");
        return QStringLiteral("URL not allowed by the network policy: %1").arg(shown);
    };
    if (!url.isValid())
        return refuse();
    const bool https = url.scheme() == QLatin1StringView("https");
    if (!https && url.scheme() != QLatin1StringView("http"))
        return refuse();
    const QString host = url.host(QUrl::FullyEncoded);
    if (isPrivateHost(host))
        return std::nullopt;
    if (https && (url.port() == -1 || url.port() == 443) && isSecureHost(host))
        return std::nullopt;
    return refuse();
}

} // namespace quilltide

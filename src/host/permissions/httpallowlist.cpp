#include "host/permissions/httpallowlist.h"

#include "buildconfig.h"

#include <QStringList>

#include <array>
#include <utility>

namespace quilltide {

namespace {

constexpr int kHttpsPort = 443;

constexpr std::array<QLatin1StringView, 6> kVendorHosts = {
    QLatin1StringView("api.openai.com"),       QLatin1StringView("api.anthropic.com"),
    QLatin1StringView("ai-gateway.vercel.sh"), QLatin1StringView("openrouter.ai"),
    QLatin1StringView("api.groq.com"),         QLatin1StringView("api.bytez.com"),
};

// Only a plain dotted quad of decimal octets counts as an address; QUrl keeps anything else
// (such as "256.0.0.1") as a name, which then matches no address rule.
std::optional<std::array<int, 4>> parseDottedQuad(const QString &host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0'))) {
            return std::nullopt;
        }
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) {
            return std::nullopt;
        }
        octets[static_cast<std::size_t>(i)] = value;
    }
    return octets;
}

// A proper subdomain: at least one label in front of the suffix.
bool isBelow(const QString &host, QLatin1StringView domain) {
    return host.size() > domain.size() + 1 && host.endsWith(domain) &&
           host[host.size() - domain.size() - 1] == QLatin1Char('.');
}

bool isLocalNetworkHost(const QString &host) {
    if (host == QLatin1StringView("localhost") || isBelow(host, QLatin1StringView("local"))) {
        return true;
    }
    const auto quad = parseDottedQuad(host);
    if (!quad) {
        return false;
    }
    const auto &q = *quad;
    return (q[0] == 127 && q[1] == 0 && q[2] == 0 && q[3] == 1) || q[0] == 10 ||
           (q[0] == 192 && q[1] == 168) || (q[0] == 172 && q[1] == 16);
}

QString normalisedHost(QString host) {
    return host.trimmed().toLower();
}

// Never echo credentials, and keep the query out of messages and logs.
QString describe(const QUrl &url) {
    if (!url.isValid()) {
        return QStringLiteral("(invalid URL)");
    }
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

HttpAllowList::HttpAllowList(QString releaseHost, QString websiteHost)
    : m_releaseHost(normalisedHost(std::move(releaseHost)))
    , m_websiteHost(normalisedHost(std::move(websiteHost))) {}

HttpAllowList HttpAllowList::fromBuildConfig() {
    return HttpAllowList(QStringLiteral(QUILLTIDE_RELEASE_HOST),
                         QStringLiteral(QUILLTIDE_WEBSITE_HOST));
}

bool HttpAllowList::isSecureHost(const QString &host) const {
    for (const auto vendor : kVendorHosts) {
        if (host == vendor) {
            return true;
        }
    }
    if (isBelow(host, QLatin1StringView("vercel.app"))) {
        return true;
    }
    if (!m_releaseHost.isEmpty() && host == m_releaseHost) {
        return true;
    }
    return !m_websiteHost.isEmpty() &&
           (host == m_websiteHost || host == QLatin1StringView("www.") + m_websiteHost);
}

std::optional<QString> HttpAllowList::refusal(const QUrl &url) const {
    const auto refuse = [&url] {
        return QStringLiteral("URL not allowed by the HTTP allow-list: %1").arg(describe(url));
    };
    if (!url.isValid()) {
        return refuse();
    }
    const QString scheme = url.scheme();
    const bool https = scheme == QLatin1StringView("https");
    if (!https && scheme != QLatin1StringView("http")) {
        return refuse();
    }
    // The ACE form, so a look-alike Unicode name can never equal an ASCII entry. Every rule
    // is an exact name or suffix, so empty and trailing-dot hosts match none of them.
    const QString host = url.host(QUrl::FullyEncoded);
    if (isLocalNetworkHost(host)) {
        return std::nullopt;
    }
    const int port = url.port();
    if (https && (port == -1 || port == kHttpsPort) && isSecureHost(host)) {
        return std::nullopt;
    }
    return refuse();
}

} // namespace quilltide

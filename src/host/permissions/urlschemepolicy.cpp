/*
 * Lets a valid URL through only when its scheme is one of four, and answers every other URL with a
 * message.
 */
#include "host/permissions/urlschemepolicy.h"

namespace quilltide {

std::optional<QString> UrlSchemePolicy::refusal(const QUrl &url) {
    if (!url.isValid()) {
        return QStringLiteral("URL not valid");
    }
    // QUrl lowercases the scheme, so "MAILTO:" compares equal here.
    const QString scheme = url.scheme();
    if (scheme == QLatin1StringView("mailto") || scheme == QLatin1StringView("tel") ||
        scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) {
        return std::nullopt;
    }
    // A relative URL such as "notes/a.txt" is valid yet has no scheme, so it ends up here.
    return QStringLiteral("URL scheme not allowed: %1")
        .arg(scheme.isEmpty() ? QStringLiteral("(none)") : scheme);
}

} // namespace quilltide

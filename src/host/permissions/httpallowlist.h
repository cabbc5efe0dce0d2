#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quilltide {

// Decides which URLs the HTTP service may send requests to.
class HttpAllowList final {
public:
    HttpAllowList(QString releaseHost, QString websiteHost);

    // Uses the release and web-site hosts chosen when the build was configured.
    static HttpAllowList fromBuildConfig();

    // nullopt when the URL may be requested, otherwise the message to fail with.
    std::optional<QString> refusal(const QUrl &url) const;
    bool allows(const QUrl &url) const { return !refusal(url); }

private:
    bool isSecureHost(const QString &host) const;

    QString m_releaseHost;
    QString m_websiteHost;
};

} // namespace quilltide

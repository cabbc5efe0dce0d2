#pragma once

#include "host/httpservice.h"
#include "host/permissions/httpallowlist.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quilltide {

class QtHttpResponse;

// HttpService on QNetworkAccessManager; every request and every redirect is checked against
// an address rule (the host's allow-list) before anything is sent, and credentials
// (Authorization, x-api-key) never follow a redirect to another origin.
class QtHttpService final : public HttpService {
public:
    // Why an address is refused, or nullopt when it may be contacted.
    using AddressRule = std::function<std::optional<QString>(const QUrl &)>;

    explicit QtHttpService(HttpAllowList allowList);
    explicit QtHttpService(AddressRule rule);
    ~QtHttpService() override;

    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override;

    // Certificate authorities trusted besides the system's (a test's own certificate).
    void trustCertificates(const QList<QSslCertificate> &certificates);

private:
    struct Redirects;

    QNetworkReply *start(const HttpRequest &request, bool withCredentials);
    // Judges each redirect by the rule; one that leaves the first origin is sent again
    // without the request's credentials.
    void followRedirects(QNetworkReply *reply, QtHttpResponse *response,
                         std::shared_ptr<Redirects> redirects);

    AddressRule m_rule;
    QList<QSslCertificate> m_extraAuthorities;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quilltide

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

namespace quilltide {

// HttpService on QNetworkAccessManager; every request and every redirect is checked against
// an address rule (the host's allow-list) before anything is sent.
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
    AddressRule m_rule;
    QList<QSslCertificate> m_extraAuthorities;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quilltide

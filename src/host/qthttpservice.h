#pragma once

#include "host/httpallowlist.h"
#include "host/httpservice.h"

#include <memory>

class QNetworkAccessManager;

namespace quilltide {

// HttpService on QNetworkAccessManager; every request and every redirect is checked against
// the allow-list before anything is sent.
class QtHttpService final : public HttpService {
public:
    explicit QtHttpService(HttpAllowList allowList);
    ~QtHttpService() override;

    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override;

private:
    HttpAllowList m_allowList;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quilltide

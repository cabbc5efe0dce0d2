#pragma once

#include "host/httpservice.h"
#include "providers/pagenetworkpolicy.h"

#include <memory>

class QNetworkAccessManager;

namespace quilltide {

// The application layer's own network access, for when the host HTTP service cannot be
// obtained; every request and redirect is held to PageNetworkPolicy instead of the host's
// allow-list.
class PageHttpService final : public HttpService {
public:
    PageHttpService();
    ~PageHttpService() override;

    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override;

private:
    PageNetworkPolicy m_policy;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quilltide

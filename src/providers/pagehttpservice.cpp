#include "providers/pagehttpservice.h"

#include "host/error.h"
#include "host/qthttpresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace quilltide {

PageHttpService::PageHttpService()
    : m_network(std::make_unique<QNetworkAccessManager>()) {
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

PageHttpService::~PageHttpService() = default;

QCoro::Task<std::unique_ptr<HttpResponse>> PageHttpService::send(HttpRequest request) {
    if (const auto refusal = m_policy.refusal(request.url))
        throw Error(*refusal);

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply *reply =
        m_network->sendCustomRequest(networkRequest, request.method, request.body);
    auto response = std::make_unique<QtHttpResponse>(reply, request.idleTimeout);
    QtHttpResponse *raw = response.get();
    const PageNetworkPolicy policy = m_policy;
    QObject::connect(reply, &QNetworkReply::redirected, raw, [policy, reply, raw](const QUrl &to) {
        if (const auto refusal = policy.refusal(to))
            raw->abortWith(*refusal);
        else
            Q_EMIT reply->redirectAllowed();
    });

    co_await raw->waitForHeaders();
    raw->throwIfFailed();
    co_return response;
}

} // namespace quilltide

#include "host/http/qthttpservice.h"

#include "host/error.h"
#include "host/http/qthttpresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace quilltide {

QtHttpService::QtHttpService(HttpAllowList allowList)
    : QtHttpService(AddressRule([allowList = std::move(allowList)](const QUrl &url) {
        return allowList.refusal(url);
    })) {}

QtHttpService::QtHttpService(AddressRule rule)
    : m_rule(std::move(rule))
    , m_network(std::make_unique<QNetworkAccessManager>()) {
    // Each redirect target is judged like the first URL; see send().
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

QtHttpService::~QtHttpService() = default;

void QtHttpService::trustCertificates(const QList<QSslCertificate> &certificates) {
    m_extraAuthorities += certificates;
}

QCoro::Task<std::unique_ptr<HttpResponse>> QtHttpService::send(HttpRequest request) {
    if (const auto refusal = m_rule(request.url))
        throw Error(*refusal);

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // The stream is consumed as it arrives; nothing here benefits from a cache.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraAuthorities);
        networkRequest.setSslConfiguration(tls);
    }

    QNetworkReply *reply =
        m_network->sendCustomRequest(networkRequest, request.method, request.body);
    auto response = std::make_unique<QtHttpResponse>(reply, request.idleTimeout);
    QtHttpResponse *raw = response.get();
    QObject::connect(reply, &QNetworkReply::redirected, raw, [this, reply, raw](const QUrl &to) {
        if (const auto refusal = m_rule(to))
            raw->abortWith(*refusal);
        else
            Q_EMIT reply->redirectAllowed();
    });

    co_await raw->waitForHeaders();
    raw->throwIfFailed();
    co_return response;
}

} // namespace quilltide

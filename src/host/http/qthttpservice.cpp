/*
 * Sends HTTP requests whose every address, the first and each redirect target, must pass the
 * service's rule and the request's own rule if it has one. Redirects are decided here one by one,
 * so that credentials stay with the origin they were meant for: once a redirect leaves it, the
 * request is sent again without them. The response object stays the same while the reply beneath
 * it is exchanged. send() hands it over when the final headers are in, and the body is read from
 * it afterwards.
 */
#include "host/http/qthttpservice.h"

#include "host/error.h"
#include "host/http/qthttpresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace quilltide {

// Wraps the list in a rule, so both constructors share one path; a rule returns the refusal's
// text, or nothing to allow the address.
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

// Adds to the certificates given earlier; requests already started are not affected.
void QtHttpService::trustCertificates(const QList<QSslCertificate> &certificates) {
    m_extraAuthorities += certificates;
}

namespace {

constexpr int kMaxRedirects = 20;

// Credentials meant for the origin the request was made to.
bool isCredential(const QByteArray &name) {
    // Header names are case-insensitive in HTTP, so "Cookie" and "cookie" both match.
    return name.compare("authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("x-api-key", Qt::CaseInsensitive) == 0 ||
           name.compare("proxy-authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("cookie", Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// Where a request's redirects have led so far.
struct QtHttpService::Redirects {
    // The request as the caller gave it, credentials included; a copy of it is the basis for
    // sending again.
    HttpRequest request;
    QUrl current;
    int count = 0;
    // Never reset, so a chain that returns to the first origin still goes without credentials.
    bool leftOrigin = false;
};

// Without credentials the matching headers are left out and the others are kept.
QNetworkReply *QtHttpService::start(const HttpRequest &request, bool withCredentials) {
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        if (withCredentials || !isCredential(name))
            networkRequest.setRawHeader(name, value);
    // The stream is consumed as it arrives; nothing here benefits from a cache.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_extraAuthorities.isEmpty()) {
        // Starts from the default configuration, so the extra authorities add to the system's
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraAuthorities);
        networkRequest.setSslConfiguration(tls);
    }
    return m_network->sendCustomRequest(networkRequest, request.method, request.body);
}

void QtHttpService::followRedirects(QNetworkReply *reply, QtHttpResponse *response,
                                    std::shared_ptr<Redirects> redirects) {
    // Under the policy set in the constructor, Qt holds a redirect until redirectAllowed() is
    // emitted. The response is the connection's context, so the handler cannot run after the
    // response is gone; the service, captured as this, must outlive the transfer.
    QObject::connect(
        reply, &QNetworkReply::redirected, response,
        [this, reply, response, redirects](const QUrl &to) {
            if (const auto refusal = m_rule(to)) {
                response->abortWith(*refusal);
                return;
            }
            if (redirects->request.addressRule) {
                if (const auto refusal = redirects->request.addressRule(to)) {
                    response->abortWith(*refusal);
                    return;
                }
            }
            // The 20th redirect still passes; the 21st ends the request.
            if (++redirects->count > kMaxRedirects) {
                response->abortWith(QStringLiteral("Too many redirects"));
                return;
            }
            // Compared with the previous hop, not with the first URL, so current has to be updated
            // after this line.
            const bool leaves = !sameOrigin(redirects->current, to);
            redirects->current = to;
            if (!leaves || redirects->leftOrigin) {
                // Qt repeats the request as it was sent, which holds no credential any more
                // once it has left the first origin.
                Q_EMIT reply->redirectAllowed();
                return;
            }
            // Qt would carry the key along: the request is sent again without it.
            redirects->leftOrigin = true;
            HttpRequest next = redirects->request;
            next.url = to;
            // Read from the redirect's own reply, before it is replaced below.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A POST answered with 302 goes on as a GET without a body, while 307 and 308 keep
            // method and body. A 303 turns every method except HEAD into GET.
            if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
                if (next.method != "HEAD")
                    next.method = "GET";
                next.body.clear();
            }
            QNetworkReply *again = start(next, false);
            // The handler belongs to one reply, so the new one needs its own; both share the same
            // count and origin state.
            followRedirects(again, response, redirects);
            response->replaceReply(again);
        });
}

QCoro::Task<std::unique_ptr<HttpResponse>> QtHttpService::send(HttpRequest request) {
    // Both rules are asked before the request is started, so a refused address causes no network
    // traffic.
    if (const auto refusal = m_rule(request.url))
        throw Error(*refusal);
    if (request.addressRule) {
        if (const auto refusal = request.addressRule(request.url))
            throw Error(*refusal);
    }

    QNetworkReply *reply = start(request, true);
    auto response = std::make_unique<QtHttpResponse>(reply, request.idleTimeout);
    QtHttpResponse *raw = response.get();
    auto redirects = std::make_shared<Redirects>();
    // Copied before the request is moved away on the next line; the idle timeout was read earlier
    // for the same reason.
    redirects->current = request.url;
    redirects->request = std::move(request);
    followRedirects(reply, raw, std::move(redirects));

    // Redirects are followed during this wait, so a refused target or too many hops surface as the
    // Error thrown next. A status such as 404 is returned as a normal response.
    co_await raw->waitForHeaders();
    raw->throwIfFailed();
    co_return response;
}

} // namespace quilltide

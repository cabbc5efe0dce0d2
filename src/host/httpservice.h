#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Longest silence allowed while connecting or between two chunks; zero waits forever.
    std::chrono::milliseconds idleTimeout{0};
    // Narrows the service's own rules for this request and every redirect it takes: the
    // reason an address is refused, or nullopt.
    std::function<std::optional<QString>(const QUrl &)> addressRule;
};

// A response whose body is read as it arrives, chunk by chunk; never buffered whole.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;

    virtual int status() const = 0;
    virtual QString statusText() const = 0;
    virtual QByteArray header(const QByteArray &name) const = 0;
    // The next piece of the body as it arrived; nullopt once the body has ended.
    // Fails with Error on a network failure or time-out part way through.
    virtual QCoro::Task<std::optional<QByteArray>> readChunk() = 0;
    // Stops the transfer; a pending or later readChunk fails with "Request cancelled".
    virtual void cancel() = 0;
};

// Sends HTTP requests to addresses on the allow-list.
class HttpService {
public:
    virtual ~HttpService() = default;

    // Answers once the status line and headers are in; fails with Error when the URL is
    // refused (nothing is sent) or the connection fails.
    virtual QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) = 0;
};

} // namespace quilltide

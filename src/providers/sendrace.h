#pragma once

#include "host/httpservice.h"
#include "providers/cancellationtoken.h"

#include <QObject>

#include <chrono>
#include <exception>
#include <memory>

namespace quilltide {

// Waits for HttpService::send while a cancellation or a deadline may end the wait first. The
// host offers no way to stop a request before its headers arrive, so a send that loses the
// race runs on by itself and its answer is dropped (which aborts the transfer) when it comes.
class SendRace final : public QObject {
    Q_OBJECT
public:
    // Fails with "Request cancelled" once `cancellation` fires and with "Request timed out"
    // when `deadline` (zero: none) passes before the headers are in.
    static QCoro::Task<std::unique_ptr<HttpResponse>>
    send(std::shared_ptr<HttpService> http, HttpRequest request,
         std::shared_ptr<CancellationToken> cancellation, std::chrono::milliseconds deadline);

Q_SIGNALS:
    void woken();

private:
    QCoro::Task<> run(std::shared_ptr<HttpService> http, HttpRequest request,
                      std::shared_ptr<SendRace> self);

    std::unique_ptr<HttpResponse> m_response;
    std::exception_ptr m_error;
    bool m_settled = false;
    bool m_timedOut = false;
    bool m_abandoned = false;
};

} // namespace quilltide

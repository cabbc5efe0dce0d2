/*
 * Runs an HTTP send alongside a waiter that can give up early. send() starts run(), then sleeps
 * until the woken signal reports a result, a timeout or a cancellation. The flags say which of
 * them happened; the signal only prompts another look.
 */
#include "providers/sendrace.h"

#include "host/error.h"
#include "host/nextsignal.h"

#include <QTimer>

namespace quilltide {

QCoro::Task<> SendRace::run(std::shared_ptr<HttpService> http, HttpRequest request,
                            std::shared_ptr<SendRace> self) {
    // `self` keeps this object alive until the send settles, also after the waiter has left.
    Q_UNUSED(self);
    try {
        auto response = co_await http->send(std::move(request));
        if (!m_abandoned)
            m_response = std::move(response);
    } catch (...) {
        // Stored and not thrown, since nobody may be waiting any more; send() rethrows it if it is
        // still there.
        m_error = std::current_exception();
    }
    m_settled = true;
    Q_EMIT woken();
}

QCoro::Task<std::unique_ptr<HttpResponse>>
SendRace::send(std::shared_ptr<HttpService> http, HttpRequest request,
               std::shared_ptr<CancellationToken> cancellation,
               std::chrono::milliseconds deadline) {
    if (cancellation && cancellation->isCancelled())
        throw Error(QStringLiteral("Request cancelled"));

    auto race = std::make_shared<SendRace>();
    SendRace *raw = race.get();
    // Disconnects the wake-ups below when this frame ends.
    QObject scope;
    QTimer timer;
    if (deadline.count() > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &scope, [raw] {
            raw->m_timedOut = true;
            Q_EMIT raw->woken();
        });
        timer.start(deadline);
    }
    if (cancellation)
        QObject::connect(cancellation.get(), &CancellationToken::cancelled, &scope,
                         [raw] { Q_EMIT raw->woken(); });

    auto running = race->run(std::move(http), std::move(request), race);
    const auto cancelled = [&cancellation] {
        return cancellation && cancellation->isCancelled();
    };
    // The flags are tested before each wait, because run() may finish before the first one and its
    // signal would then be missed.
    while (!raw->m_settled && !raw->m_timedOut && !cancelled())
        co_await nextSignal(raw, &SendRace::woken);

    // Cancellation wins even over an answer that has already arrived.
    if (cancelled()) {
        raw->m_abandoned = true;
        raw->m_response.reset();
        throw Error(QStringLiteral("Request cancelled"));
    }
    // An answer that arrived together with the timeout is still used.
    if (!raw->m_settled) {
        raw->m_abandoned = true;
        throw Error(QStringLiteral("Request timed out"));
    }
    if (raw->m_error)
        std::rethrow_exception(raw->m_error);
    co_return std::move(raw->m_response);
}

} // namespace quilltide

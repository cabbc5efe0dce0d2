/*
 * Presents a network reply as a response whose headers and body a coroutine can await. All signals
 * of the reply are merged into progressed(), and each waiting loop checks the reply's state again
 * after every such signal. The same signal restarts the idle timer. An abort records its reason
 * first, and that reason then takes precedence over whatever the reply itself reports.
 */
#include "host/http/qthttpresponse.h"

#include "host/error.h"

#include "host/nextsignal.h"

#include <utility>

namespace quilltide {

namespace {

// QNetworkReply flags HTTP error statuses as errors too; those are answers, not failures.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt keeps errors in the content range (201 to 299) and the server range (401 to 499) for HTTP
    // statuses: a 404 becomes 203, a 500 becomes 401. These are enum values, not status codes.
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

} // namespace

QtHttpResponse::QtHttpResponse(QNetworkReply *reply, std::chrono::milliseconds idleTimeout)
    : m_reply(reply) {
    watch(m_reply);
    // A timeout of zero or less means no idle limit.
    if (idleTimeout.count() > 0) {
        m_idleTimer.setSingleShot(true);
        m_idleTimer.setInterval(idleTimeout);
        // Whole seconds are printed without a fraction: 30000 ms gives "30", 1500 ms gives "1.5".
        const qint64 ms = idleTimeout.count();
        const QString seconds =
            ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0);
        connect(&m_idleTimer, &QTimer::timeout, this, [this, seconds] {
            abortWith(QStringLiteral("Request timed out: no data for %1 s").arg(seconds));
        });
        // Any sign of life restarts the clock, so a slow but steady stream is never cut off.
        connect(this, &QtHttpResponse::progressed, &m_idleTimer, [this] {
            // The finish signals progress too and must not restart the clock. A timer still
            // running then fires without effect, as abortWith() ignores a finished reply.
            if (!m_reply->isFinished())
                m_idleTimer.start();
        });
        m_idleTimer.start();
    }
}

void QtHttpResponse::watch(QNetworkReply *reply) {
    reply->setParent(this);
    connect(reply, &QNetworkReply::metaDataChanged, this, &QtHttpResponse::progressed);
    connect(reply, &QNetworkReply::readyRead, this, &QtHttpResponse::progressed);
    connect(reply, &QNetworkReply::finished, this, &QtHttpResponse::progressed);
}

void QtHttpResponse::replaceReply(QNetworkReply *next) {
    QNetworkReply *previous = std::exchange(m_reply, next);
    // Disconnected before the abort, so the old reply's finish is not taken for progress of the
    // new one. Deletion is deferred because this runs inside a signal handler of the old reply.
    previous->disconnect(this);
    previous->abort();
    previous->deleteLater();
    watch(m_reply);
    // Wakes the waiting loops so that they look at the new reply, and restarts the idle clock for
    // it.
    Q_EMIT progressed();
}

QtHttpResponse::~QtHttpResponse() {
    m_idleTimer.stop();
    if (!m_reply->isFinished()) {
        // abort() emits finished, which must not reach an object under destruction.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool QtHttpResponse::headersArrived() const {
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

bool QtHttpResponse::redirectPending() const {
    // The redirect's own headers arrive first; the answer is the final target's.
    const int code = status();
    return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
           m_reply->hasRawHeader("Location");
}

QCoro::Task<> QtHttpResponse::waitForHeaders() {
    // A reply that fails before any header arrives ends the wait through isFinished(), so the
    // caller has to check for failure afterwards.
    while ((!headersArrived() || redirectPending()) && !m_reply->isFinished())
        co_await nextSignal(this, &QtHttpResponse::progressed);
}

void QtHttpResponse::throwIfFailed() const {
    // Comes first because an aborted reply reports only a generic cancellation.
    if (!m_abortReason.isEmpty())
        throw Error(m_abortReason);
    const auto error = m_reply->error();
    if (error == QNetworkReply::NoError)
        return;
    if (headersArrived() && isHttpStatusError(error))
        return;
    throw Error(m_reply->errorString());
}

// Gives 0 until the headers have arrived.
int QtHttpResponse::status() const {
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString QtHttpResponse::statusText() const {
    return QString::fromLatin1(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
}

QByteArray QtHttpResponse::header(const QByteArray &name) const {
    return m_reply->rawHeader(name);
}

QCoro::Task<std::optional<QByteArray>> QtHttpResponse::readChunk() {
    for (;;) {
        if (!m_abortReason.isEmpty())
            throw Error(m_abortReason);
        // Tested before the finish, so data still buffered when the reply ends is delivered first;
        // only then comes the failure or the empty result that marks the end.
        if (m_reply->bytesAvailable() > 0)
            co_return m_reply->readAll();
        if (m_reply->isFinished()) {
            throwIfFailed();
            co_return std::nullopt;
        }
        co_await nextSignal(this, &QtHttpResponse::progressed);
    }
}

void QtHttpResponse::cancel() {
    abortWith(QStringLiteral("Request cancelled"));
}

void QtHttpResponse::abortWith(const QString &reason) {
    // The first reason wins, and a finished transfer cannot be aborted any more.
    if (!m_abortReason.isEmpty() || m_reply->isFinished())
        return;
    // Set before abort(), whose finished signal may resume a reader that looks for the reason.
    m_abortReason = reason;
    m_idleTimer.stop();
    m_reply->abort();
}

} // namespace quilltide

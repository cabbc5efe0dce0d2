#pragma once

#include "host/httpservice.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quilltide {

// One answer of QtHttpService: the reply's status and its body read as it arrives.
class QtHttpResponse final : public QObject, public HttpResponse {
    Q_OBJECT
public:
    QtHttpResponse(QNetworkReply *reply, std::chrono::milliseconds idleTimeout);
    ~QtHttpResponse() override;

    // Resolves when the status line and headers are in, or the reply has failed.
    QCoro::Task<> waitForHeaders();
    // Throws the reply's failure, if it failed at the network level.
    void throwIfFailed() const;

    int status() const override;
    QString statusText() const override;
    QByteArray header(const QByteArray &name) const override;
    QCoro::Task<std::optional<QByteArray>> readChunk() override;
    void cancel() override;

    // Ends the transfer with `reason` as the error every later read reports.
    void abortWith(const QString &reason);
    // Drops the current reply for `next`, which answers in its place (a redirect that had to
    // be sent again by hand).
    void replaceReply(QNetworkReply *next);
    QNetworkReply *reply() const { return m_reply; }

Q_SIGNALS:
    void progressed();

private:
    void watch(QNetworkReply *reply);
    bool headersArrived() const;
    bool redirectPending() const;

    QNetworkReply *m_reply;
    QTimer m_idleTimer;
    QString m_abortReason;
};

} // namespace quilltide

#pragma once

#include "host/error.h"
#include "host/httpservice.h"

#include <QList>

#include <memory>
#include <optional>

namespace quilltide::test {

// One scripted answer of FakeHttpService: a status and body pieces, or a failure of send().
struct FakeAnswer {
    int status = 200;
    QList<QByteArray> chunks;
    std::optional<QString> sendError;
};

// An answer read from memory; cancel() makes the next read fail as the real one does.
class FakeHttpResponse final : public HttpResponse {
public:
    explicit FakeHttpResponse(FakeAnswer answer)
        : m_answer(std::move(answer)) {}

    int status() const override { return m_answer.status; }
    QString statusText() const override { return QString(); }
    QByteArray header(const QByteArray &) const override { return {}; }
    QCoro::Task<std::optional<QByteArray>> readChunk() override {
        if (m_cancelled)
            throw Error(QStringLiteral("Request cancelled"));
        if (m_next >= m_answer.chunks.size())
            co_return std::nullopt;
        co_return m_answer.chunks.at(m_next++);
    }
    void cancel() override { m_cancelled = true; }

private:
    FakeAnswer m_answer;
    qsizetype m_next = 0;
    bool m_cancelled = false;
};

// Records every request and answers from a queue (an empty 200 once the queue is empty), so
// requests to the vendors' real hosts can be checked without a network.
class FakeHttpService final : public HttpService {
public:
    QList<HttpRequest> requests;
    QList<FakeAnswer> answers;

    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override {
        requests.append(request);
        FakeAnswer answer = answers.isEmpty() ? FakeAnswer{} : answers.takeFirst();
        if (answer.sendError)
            throw Error(*answer.sendError);
        co_return std::make_unique<FakeHttpResponse>(std::move(answer));
    }
};

} // namespace quilltide::test

#pragma once

#include "model/records.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class CancellationToken;

// What one AI call sends: the provider, its key and model, the endpoint bases from the
// settings (only the one that belongs to `provider` is used) and the system message.
struct CompletionOptions {
    ProviderId provider = ProviderId::openai;
    QString apiKey;
    QString model;
    std::optional<QString> baseUrl;
    std::optional<QString> vercelGatewayUrl;
    std::optional<QString> openrouterGatewayUrl;
    // openai, anthropic and groq: a base that replaces the public one (such as
    // "http://127.0.0.1:8080/v1"), for a compatible server the user names for one run.
    std::optional<QString> apiBase;
    QString systemPrompt;
};

// Token usage and timing of one call, as metered. A count the provider did not report, or
// reported as 0, is nullopt.
struct CallAnalytics {
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> totalTokens;
    qint64 requestTime = 0;
    qint64 responseTime = 0;
    qint64 duration = 0;

    bool operator==(const CallAnalytics &) const = default;
};

// The whole answer, untrimmed, with its metering.
struct CompletionResult {
    QString text;
    CallAnalytics analytics;
};

// Receives the whole answer so far. The reference is only valid during the call: keep a copy
// if you need it later.
using CompletionTextCallback = std::function<void(const QString &textSoFar)>;

// Controls of a call beyond what it sends.
struct CompletionControl {
    // Cancelling ends the call with "Request cancelled".
    std::shared_ptr<CancellationToken> cancellation;
    // Longest wait for a streaming provider to answer the request.
    std::chrono::milliseconds connectTimeout{30'000};
    // Longest silence of a streaming provider between two pieces of its answer, keep-alive
    // comments included; then the call fails with "Request timed out: no data for <n> s".
    std::chrono::milliseconds idleTimeout{180'000};
};

} // namespace quilltide

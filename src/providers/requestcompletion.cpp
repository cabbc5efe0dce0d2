/*
 * Turns a system prompt and a user text into one HTTP POST to a model provider and reads the
 * answer back, as an event stream or as one JSON document. requestCompletion picks the endpoint,
 * builds the request, obtains an HTTP client and hands all three to runStreaming or runOnce. The
 * wire chosen with the endpoint decides the headers, the body layout, the deadlines and the
 * reader. Both readers send through SendRace, turn a non-success status into an Error and then
 * fill a CompletionResult. A cancellation token, when given, is checked between the steps and also
 * stops a transfer that is already running.
 */
#include "providers/requestcompletion.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/http/qthttpservice.h"
#include "host/logging.h"
#include "model/boundedjson.h"
#include "model/ids.h"
#include "providers/cancellationtoken.h"
#include "providers/completionstreamparser.h"
#include "providers/errorbody.h"
#include "providers/pagenetworkpolicy.h"
#include "providers/providerregistry.h"
#include "providers/sendrace.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quilltide {

namespace {

using OrderedJson = nlohmann::ordered_json;

// chatStream and chatOnce share one body layout and differ in the "stream" flag and the reader;
// anthropicStream has its own body layout and its own authentication headers.
enum class Wire { chatStream, chatOnce, anthropicStream };

struct Endpoint {
    QString url;
    Wire wire = Wire::chatStream;
};

// An empty setting counts as an absent one. The result refers to one of the two arguments, so it
// must be used while both are alive: callers append to it within the same expression, or keep the
// fallback in a local first.
const QString &orDefault(const std::optional<QString> &value, const QString &fallback) {
    return value && !value->isEmpty() ? *value : fallback;
}

Endpoint chooseEndpoint(const CompletionOptions &options) {
    // Bases are used exactly as configured: a trailing "/" gives a double slash.
    switch (options.provider) {
    case ProviderId::openai:
        return {orDefault(options.apiBase, QStringLiteral("https://api.openai.com/v1")) +
                    QStringLiteral("/chat/completions"),
                Wire::chatStream};
    case ProviderId::anthropic:
        return {orDefault(options.apiBase, QStringLiteral("https://api.anthropic.com/v1")) +
                    QStringLiteral("/messages"),
                Wire::anthropicStream};
    case ProviderId::groq:
        return {orDefault(options.apiBase, QStringLiteral("https://api.groq.com/openai/v1")) +
                    QStringLiteral("/chat/completions"),
                Wire::chatStream};
    case ProviderId::openrouter: {
        const QString fallback = defaultOpenrouterGatewayUrl();
        return {orDefault(options.openrouterGatewayUrl, fallback) +
                    QStringLiteral("/chat/completions"),
                Wire::chatStream};
    }
    case ProviderId::vercel:
        // No default is filled in here: an absent or empty URL fails the call before anything is
        // sent.
        if (!options.vercelGatewayUrl || options.vercelGatewayUrl->isEmpty())
            throw Error(QStringLiteral("Vercel AI Gateway URL is required"));
        return {*options.vercelGatewayUrl + QStringLiteral("/chat/completions"), Wire::chatStream};
    case ProviderId::ollama: {
        const QString fallback = defaultOllamaBaseUrl();
        // The Ollama base is the server root, without a version segment, so "/v1" is added here,
        // whereas the other bases already end in theirs.
        return {orDefault(options.baseUrl, fallback) + QStringLiteral("/v1/chat/completions"),
                Wire::chatOnce};
    }
    }
    // Reached only by a value outside the enumerators above, for instance one cast from a number:
    // 42 gives "Unsupported provider: 42".
    throw Error(QStringLiteral("Unsupported provider: ") +
                QString::number(static_cast<int>(options.provider)));
}

OrderedJson message(const char *role, const QString &content) {
    OrderedJson object = OrderedJson::object();
    object["role"] = role;
    object["content"] = content.toStdString();
    return object;
}

// The ordered JSON type keeps the keys in the order they are assigned here. The Anthropic layout
// carries the system prompt as a field of its own, while the chat layout sends it as the first
// message, before the user's.
QByteArray requestBody(Wire wire, const CompletionOptions &options, const QString &userText) {
    OrderedJson body = OrderedJson::object();
    body["model"] = options.model.toStdString();
    if (wire == Wire::anthropicStream) {
        // The Anthropic Messages API rejects a request without max_tokens, so a value is always
        // sent; it also caps the length of the answer.
        body["max_tokens"] = 4096;
        body["system"] = options.systemPrompt.toStdString();
        body["messages"] = OrderedJson::array({message("user", userText)});
        body["stream"] = true;
    } else {
        body["messages"] = OrderedJson::array(
            {message("system", options.systemPrompt), message("user", userText)});
        body["stream"] = wire == Wire::chatStream;
        // Without this, OpenAI, Groq and the Vercel gateway report no usage in a stream and
        // every call would be metered with no tokens and no cost.
        if (wire == Wire::chatStream) {
            OrderedJson streamOptions = OrderedJson::object();
            streamOptions["include_usage"] = true;
            body["stream_options"] = std::move(streamOptions);
        }
    }
    // dump() throws on strings that are not valid UTF-8, which is why the texts go in through
    // toStdString(), whose result is UTF-8.
    return QByteArray::fromStdString(body.dump());
}

// Everything that depends on the wire or the address is settled here, so the readers can pass the
// request on unchanged.
HttpRequest buildRequest(const Endpoint &endpoint, const CompletionOptions &options,
                         const QString &userText, const CompletionControl &control) {
    HttpRequest request;
    // Ollama sends nothing until its whole answer is done; only streams can be held to a pace.
    if (endpoint.wire != Wire::chatOnce)
        request.idleTimeout = control.idleTimeout;
    request.method = "POST";
    request.url = QUrl(endpoint.url);
    const auto header = [&request](const QByteArray &name, const QByteArray &value) {
        request.headers.append(qMakePair(name, value));
    };
    header("Content-Type", "application/json");
    switch (endpoint.wire) {
    case Wire::chatStream:
        header("Authorization", "Bearer " + options.apiKey.toUtf8());
        break;
    case Wire::anthropicStream:
        header("x-api-key", options.apiKey.toUtf8());
        header("anthropic-version", "2023-06-01");
        // Anthropic's API accepts calls that carry a browser origin only when this header is
        // present.
        header("anthropic-dangerous-direct-browser-access", "true");
        break;
    case Wire::chatOnce:
        break;
    }
    // Decided by the address and not by the provider, so a local gateway reached over a chat
    // stream gets the header as well.
    if (isLocalUrl(endpoint.url))
        header("Origin", "http://localhost");
    request.body = requestBody(endpoint.wire, options, userText);
    return request;
}

// The host's HTTP service when there is one; otherwise the application's own network access.
std::shared_ptr<HttpService> obtainHttp(HostServices *host) {
    // Replaced by the error's own message when there is a host but its HTTP service cannot be had;
    // it only feeds the warning below.
    QString reason = QStringLiteral("not running inside the host");
    if (host) {
        try {
            // Owned by the host for the whole run.
            return std::shared_ptr<HttpService>(&host->http(), [](HttpService *) {});
        } catch (const Error &error) {
            reason = error.message();
        }
    }
    qCWarning(lcProviders).noquote()
        << "Host HTTP service unavailable, using direct network access:" << reason;
    // The same client as the host's, held to the page's own connection policy.
    return std::make_shared<QtHttpService>(
        [policy = PageNetworkPolicy()](const QUrl &url) { return policy.refusal(url); });
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A null token means the call cannot be cancelled, so the check passes.
void throwIfCancelled(const std::shared_ptr<CancellationToken> &cancellation) {
    if (cancellation && cancellation->isCancelled())
        throw Error(QStringLiteral("Request cancelled"));
}

// readChunk() ends the loop with an empty optional; an empty body therefore gives an empty array
// and not an error.
QCoro::Task<QByteArray> readWholeBody(HttpResponse &response) {
    QByteArray body;
    while (auto chunk = co_await response.readChunk())
        body.append(*chunk);
    co_return body;
}

// Returns without touching the body on a 2xx status, so the caller can still read it from the
// start. On any other status it consumes the body and throws.
QCoro::Task<> throwIfNotSuccess(HttpResponse &response) {
    if (isSuccess(response.status()))
        co_return;
    // Read to its end, but only its beginning is kept: an error page may be megabytes.
    QByteArray start;
    // Counts all bytes received, including those not kept, so that ErrorBody::shown knows the full
    // size. If the limit were 100, chunks of 60 and 60 would leave 100 bytes in `start` and 120 in
    // `total`.
    qint64 total = 0;
    while (auto chunk = co_await response.readChunk()) {
        total += chunk->size();
        if (start.size() < ErrorBody::kKeptBytes)
            start.append(chunk->left(ErrorBody::kKeptBytes - start.size()));
    }
    // The body text is inserted last on purpose: a "%2" inside it would otherwise be taken for a
    // placeholder by a later arg().
    throw Error(QStringLiteral("API error: %1 - %2")
                    .arg(response.status())
                    .arg(ErrorBody::shown(start, total)));
}

// Feeds the chunks to the parser as they arrive; the parser reports text through the callback and
// keeps the answer and the token counts, which are read once the stream has ended. The parameters
// are taken by value because a coroutine may outlive its caller's locals.
QCoro::Task<CompletionResult> runStreaming(std::shared_ptr<HttpService> http, HttpRequest request,
                                           StreamProtocol protocol, CompletionTextCallback onText,
                                           CompletionControl control, qint64 requestTime) {
    const auto cancellation = control.cancellation;
    // `http` stays referenced until the body is read: the fallback service dies with the call.
    auto sendVia = http;
    auto sendCancellation = cancellation;
    auto response = co_await SendRace::send(std::move(sendVia), std::move(request),
                                            std::move(sendCancellation), control.connectTimeout);
    // Stops the transfer at once when cancelled while the body is being read.
    QObject scope;
    // The lambda refers to the local `response`. `scope` is declared after it and so destroyed
    // first, which breaks the connection before the response goes away.
    if (cancellation)
        QObject::connect(cancellation.get(), &CancellationToken::cancelled, &scope,
                         [&response] { response->cancel(); });

    co_await throwIfNotSuccess(*response);
    // No content and reset content are the success answers that carry no body at all.
    if (response->status() == 204 || response->status() == 205)
        throw Error(QStringLiteral("No response body"));

    // One chunk can produce several texts, and onText itself may trigger the cancellation, so the
    // token is looked at before each delivery and not just once per chunk.
    CompletionStreamParser parser(protocol, [&onText, &cancellation](const QString &text) {
        if (onText && !(cancellation && cancellation->isCancelled()))
            onText(text);
    });
    while (auto chunk = co_await response->readChunk()) {
        parser.feed(*chunk);
        throwIfCancelled(cancellation);
    }
    // Cancelling can also end the loop without another chunk. Checking here, before the
    // completeness test, reports that as a cancellation and not as a disconnect.
    throwIfCancelled(cancellation);
    // A close before the end marker (clean or not, mid-event or between events) leaves an
    // answer that only looks finished.
    if (!parser.complete())
        throw Error(QStringLiteral("Provider disconnected before the answer was complete"));

    CompletionResult result;
    result.text = parser.text();
    result.analytics.inputTokens = parser.inputTokens();
    result.analytics.outputTokens = parser.outputTokens();
    result.analytics.totalTokens = parser.totalTokens();
    result.analytics.requestTime = requestTime;
    result.analytics.responseTime = nowMs();
    result.analytics.duration = result.analytics.responseTime - requestTime;
    co_return result;
}

// Treats a count of zero as not reported. 12 gives 12 and 12.9 is cut to 12, while 0, 0.4, a
// string or a missing field give no value.
std::optional<qint64> nonZeroCount(const nlohmann::json &usage, const char *name) {
    const auto found = usage.find(name);
    if (found == usage.end() || !found->is_number())
        return std::nullopt;
    qint64 count = 0;
    if (found->is_number_integer()) {
        count = found->get<qint64>();
    } else {
        const double real = found->get<double>();
        // Converting a double outside the range of qint64 is undefined behaviour. The bound lies
        // just below the type's maximum of about 9.22e18, so 1e19 is dropped before the cast.
        if (!std::isfinite(real) || std::fabs(real) >= 9.0e18)
            return std::nullopt;
        count = static_cast<qint64>(real);
    }
    return count == 0 ? std::nullopt : std::optional<qint64>(count);
}

// Collects the whole body before parsing it, then calls onText a single time, so callers see the
// same kind of result as from a stream.
QCoro::Task<CompletionResult> runOnce(std::shared_ptr<HttpService> http, HttpRequest request,
                                      CompletionTextCallback onText, CompletionControl control,
                                      qint64 requestTime) {
    const auto cancellation = control.cancellation;
    // Ollama sends its headers only with the finished answer, which a slow machine may take
    // minutes to write: no deadline here.
    auto sendVia = http;
    auto sendCancellation = cancellation;
    auto response =
        co_await SendRace::send(std::move(sendVia), std::move(request), std::move(sendCancellation),
                                std::chrono::milliseconds(0));
    QObject scope;
    if (cancellation)
        QObject::connect(cancellation.get(), &CancellationToken::cancelled, &scope,
                         [&response] { response->cancel(); });

    co_await throwIfNotSuccess(*response);
    const QByteArray body = co_await readWholeBody(*response);
    // A cancelled transfer may leave a partial body; checking before the parse keeps that from
    // surfacing as a JSON error.
    throwIfCancelled(cancellation);

    std::optional<nlohmann::json> read =
        BoundedJson::parse(std::string_view(body.constData(), std::size_t(body.size())));
    // The repair costs two conversions of the body, so it is tried only after the plain parse has
    // failed.
    if (!read) {
        // Malformed UTF-8 reads as U+FFFD, as a text decoder would give it; anything else
        // that does not parse fails with the parser's own message.
        const QByteArray repaired = QString::fromUtf8(body).toUtf8();
        std::string why;
        read = BoundedJson::parse(
            std::string_view(repaired.constData(), std::size_t(repaired.size())), &why);
        if (!read)
            throw Error(QString::fromStdString(why));
    }
    const nlohmann::json &parsed = *read;

    CompletionResult result;
    // Each level is checked for presence and type before it is entered. Valid JSON of another
    // shape therefore leaves the text empty and the counts unset and does not throw.
    if (parsed.is_object()) {
        const auto choices = parsed.find("choices");
        if (choices != parsed.end() && choices->is_array() && !choices->empty() &&
            choices->front().is_object()) {
            const auto messageIt = choices->front().find("message");
            if (messageIt != choices->front().end() && messageIt->is_object()) {
                const auto content = messageIt->find("content");
                if (content != messageIt->end() && content->is_string())
                    result.text = QString::fromStdString(content->get<std::string>());
            }
        }
        const auto usage = parsed.find("usage");
        if (usage != parsed.end() && usage->is_object()) {
            result.analytics.inputTokens = nonZeroCount(*usage, "prompt_tokens");
            result.analytics.outputTokens = nonZeroCount(*usage, "completion_tokens");
            result.analytics.totalTokens = nonZeroCount(*usage, "total_tokens");
        }
    }
    result.analytics.requestTime = requestTime;
    result.analytics.responseTime = nowMs();
    result.analytics.duration = result.analytics.responseTime - requestTime;
    if (onText)
        onText(result.text);
    co_return result;
}

} // namespace

// The options and texts are copied into the coroutine frame, so the caller need not keep them;
// `host` is a plain pointer and must stay valid for as long as the call uses its service.
QCoro::Task<CompletionResult> requestCompletion(HostServices *host, QString userText,
                                                CompletionOptions options,
                                                CompletionTextCallback onText,
                                                CompletionControl control) {
    // Taken before any work, so the reported duration covers connecting and waiting as well as
    // reading the answer.
    const qint64 requestTime = nowMs();
    // Comes before the cancellation check, so a missing gateway URL is reported even when the
    // token has already fired.
    const Endpoint endpoint = chooseEndpoint(options);
    throwIfCancelled(control.cancellation);
    HttpRequest request = buildRequest(endpoint, options, userText, control);
    auto http = obtainHttp(host);

    switch (endpoint.wire) {
    case Wire::chatStream:
        co_return co_await runStreaming(std::move(http), std::move(request),
                                        StreamProtocol::chatCompletions, std::move(onText),
                                        std::move(control), requestTime);
    case Wire::anthropicStream:
        co_return co_await runStreaming(std::move(http), std::move(request),
                                        StreamProtocol::anthropicMessages, std::move(onText),
                                        std::move(control), requestTime);
    case Wire::chatOnce:
        break;
    }
    co_return co_await runOnce(std::move(http), std::move(request), std::move(onText),
                               std::move(control), requestTime);
}

bool isLocalUrl(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return false;
    const QString host = parsed.host().toLower();
    // Catches text such as "localhost:11434", which parses with "localhost" as its scheme and so
    // has no host.
    if (host.isEmpty())
        return false;
    return host == QLatin1StringView("localhost") || host == QLatin1StringView("127.0.0.1") ||
           host.startsWith(QLatin1StringView("192.168.")) ||
           host.startsWith(QLatin1StringView("10.")) || host.endsWith(QLatin1StringView(".local"));
}

} // namespace quilltide

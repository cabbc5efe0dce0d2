#include "awaittask.h"
#include "fakehttpservice.h"
#include "loopbackhttpserver.h"
#include "recordedstreams.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/http/qthttpservice.h"
#include "host/permissions/httpallowlist.h"
#include "model/ids.h"
#include "providers/cancellationtoken.h"
#include "providers/requestcompletion.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    std::optional<CompletionResult> result;
    QString error;
    QStringList seen;
};

Outcome run(HostServices *host, const CompletionOptions &options, CompletionControl control = {},
            const QString &userText = QStringLiteral("USER"),
            std::function<void(const QString &)> also = {}) {
    Outcome outcome;
    auto onText = [&outcome, also](const QString &text) {
        outcome.seen << text;
        if (also)
            also(text);
    };
    try {
        outcome.result = await(requestCompletion(host, userText, options, onText, control));
    } catch (const Error &error) {
        outcome.error = error.message();
    }
    return outcome;
}

CompletionOptions optionsFor(ProviderId provider, const QString &model = QStringLiteral("m")) {
    CompletionOptions options;
    options.provider = provider;
    options.apiKey = QStringLiteral("sk-test");
    options.model = model;
    options.systemPrompt = QStringLiteral("SYS");
    return options;
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Counts sends still waiting for their headers, so a test can wait for an abandoned one.
class CountingHttpService final : public HttpService {
public:
    explicit CountingHttpService(HttpService &inner)
        : m_inner(inner) {}
    int inFlight = 0;

    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request) override {
        ++inFlight;
        try {
            auto response = co_await m_inner.send(std::move(request));
            --inFlight;
            co_return response;
        } catch (...) {
            --inFlight;
            throw;
        }
    }

private:
    HttpService &m_inner;
};

// Accepts connections and never answers until told to hang up.
class SilentServer final {
public:
    SilentServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets << socket;
                if (m_hungUp)
                    socket->abort();
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    qsizetype connections() const { return m_sockets.size(); }
    // Qt retries a request whose connection closes before any answer, so later
    // connections are refused too.
    void hangUp() {
        m_hungUp = true;
        m_server.close();
        for (QTcpSocket *socket : std::as_const(m_sockets))
            socket->abort();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    bool m_hungUp = false;
};

} // namespace

class TestRequestCompletion : public QObject {
    Q_OBJECT

    HostServices m_host;
    HostServices m_fakeHost;
    FakeHttpService *m_fake = nullptr;

public:
    TestRequestCompletion() {
        m_host.registerHttp(std::make_unique<QtHttpService>(HttpAllowList::fromBuildConfig()));
        auto fake = std::make_unique<FakeHttpService>();
        m_fake = fake.get();
        m_fakeHost.registerHttp(std::move(fake));
    }

private Q_SLOTS:
    void init() {
        m_fake->requests.clear();
        m_fake->answers.clear();
    }

    // What leaves for each provider: address, headers in order and the body byte for byte.
    void requestShape_data() {
        QTest::addColumn<CompletionOptions>("options");
        QTest::addColumn<QString>("url");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");

        const QByteArray chatBody = R"({"model":"m","messages":[{"role":"system","content":"SYS"},)"
                                    R"({"role":"user","content":"USER"}],"stream":true,)"
                                    R"("stream_options":{"include_usage":true}})";
        const Headers bearer = {{"Content-Type", "application/json"},
                                {"Authorization", "Bearer sk-test"}};
        const Headers bearerLocal = bearer + Headers{{"Origin", "http://localhost"}};

        QTest::newRow("openai") << optionsFor(ProviderId::openai)
                                << "https://api.openai.com/v1/chat/completions" << bearer
                                << chatBody;
        QTest::newRow("groq") << optionsFor(ProviderId::groq)
                              << "https://api.groq.com/openai/v1/chat/completions" << bearer
                              << chatBody;
        QTest::newRow("anthropic")
            << optionsFor(ProviderId::anthropic) << "https://api.anthropic.com/v1/messages"
            << Headers{{"Content-Type", "application/json"},
                       {"x-api-key", "sk-test"},
                       {"anthropic-version", "2023-06-01"},
                       {"anthropic-dangerous-direct-browser-access", "true"}}
            << QByteArray(R"({"model":"m","max_tokens":4096,"system":"SYS",)"
                          R"("messages":[{"role":"user","content":"USER"}],"stream":true})");

        CompletionOptions openrouterEmpty = optionsFor(ProviderId::openrouter);
        openrouterEmpty.openrouterGatewayUrl = QString();
        QTest::newRow("openrouter, empty gateway uses the default base")
            << openrouterEmpty << "https://openrouter.ai/api/v1/chat/completions" << bearer
            << chatBody;
        QTest::newRow("openrouter, no gateway given")
            << optionsFor(ProviderId::openrouter) << "https://openrouter.ai/api/v1/chat/completions"
            << bearer << chatBody;

        // Only the base that belongs to the provider is used.
        CompletionOptions all = optionsFor(ProviderId::openrouter);
        all.baseUrl = QStringLiteral("http://localhost:1");
        all.vercelGatewayUrl = QStringLiteral("https://x.vercel.app/v1");
        all.openrouterGatewayUrl = QStringLiteral("http://192.168.1.5:8080/api");
        QTest::newRow("openrouter on a private host carries Origin")
            << all << "http://192.168.1.5:8080/api/chat/completions" << bearerLocal << chatBody;
        all.provider = ProviderId::vercel;
        QTest::newRow("vercel") << all << "https://x.vercel.app/v1/chat/completions" << bearer
                                << chatBody;

        CompletionOptions slash = optionsFor(ProviderId::vercel);
        slash.vercelGatewayUrl = QStringLiteral("https://ai-gateway.vercel.sh/v1/");
        QTest::newRow("a base ending in / keeps the double slash")
            << slash << "https://ai-gateway.vercel.sh/v1//chat/completions" << bearer << chatBody;

        CompletionOptions ollama = optionsFor(ProviderId::ollama, QStringLiteral("llama3.2"));
        ollama.baseUrl = QString();
        QTest::newRow("ollama, empty base: default, Origin, no key header")
            << ollama << "http://localhost:11434/v1/chat/completions"
            << Headers{{"Content-Type", "application/json"}, {"Origin", "http://localhost"}}
            << QByteArray(R"({"model":"llama3.2","messages":[{"role":"system","content":"SYS"},)"
                          R"({"role":"user","content":"USER"}],"stream":false})");
        ollama.baseUrl = QStringLiteral("http://gpu-box.example:11434");
        QTest::newRow("ollama on a remote host: no Origin")
            << ollama << "http://gpu-box.example:11434/v1/chat/completions"
            << Headers{{"Content-Type", "application/json"}}
            << QByteArray(R"({"model":"llama3.2","messages":[{"role":"system","content":"SYS"},)"
                          R"({"role":"user","content":"USER"}],"stream":false})");
    }
    void requestShape() {
        QFETCH(CompletionOptions, options);
        QFETCH(QString, url);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        // An empty JSON object is a valid (empty) answer for every protocol.
        m_fake->answers.append({200, {"{}"}, {}});
        run(&m_fakeHost, options);
        QCOMPARE(m_fake->requests.size(), 1);
        const HttpRequest &sent = m_fake->requests.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.url.toString(), url);
        QCOMPARE(sent.headers, headers);
        QCOMPARE(sent.body, body);
        // Only a stream is held to a pace; Ollama answers once, whenever it is done.
        QCOMPARE(sent.idleTimeout, options.provider == ProviderId::ollama ? 0ms : 180000ms);
    }

    void textIsSentAsUtf8Json() {
        const QString text = QString::fromUtf8("Line 1\n\"quoted\" \xE2\x82\xAC \xF0\x9F\x98\x80");
        run(&m_fakeHost, optionsFor(ProviderId::openai), {}, text);
        QCOMPARE(m_fake->requests.size(), 1);
        const auto body = nlohmann::json::parse(m_fake->requests.first().body.toStdString());
        QCOMPARE(QString::fromStdString(body["messages"][1]["content"].get<std::string>()), text);
    }

    // Refused before any request is made.
    void failsBeforeSending_data() {
        QTest::addColumn<CompletionOptions>("options");
        QTest::addColumn<QString>("error");
        CompletionOptions vercel = optionsFor(ProviderId::vercel);
        QTest::newRow("vercel, no gateway") << vercel << "Vercel AI Gateway URL is required";
        vercel.vercelGatewayUrl = QString();
        QTest::newRow("vercel, empty gateway") << vercel << "Vercel AI Gateway URL is required";
        QTest::newRow("unknown provider")
            << optionsFor(static_cast<ProviderId>(42)) << "Unsupported provider: 42";
    }
    void failsBeforeSending() {
        QFETCH(CompletionOptions, options);
        QFETCH(QString, error);
        const Outcome outcome = run(&m_fakeHost, options);
        QCOMPARE(outcome.error, error);
        QVERIFY(m_fake->requests.isEmpty());
        QVERIFY(outcome.seen.isEmpty());
    }

    void statusErrors_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QByteArray invalidKey =
            R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})";
        QTest::newRow("401 streaming") << int(ProviderId::openrouter) << 401 << invalidKey
                                       << "API error: 401 - " + QString::fromUtf8(invalidKey);
        QTest::newRow("500 ollama")
            << int(ProviderId::ollama) << 500 << QByteArray("boom") << "API error: 500 - boom";
        QTest::newRow("429 empty body")
            << int(ProviderId::vercel) << 429 << QByteArray() << "API error: 429 - ";
        QTest::newRow("204 streaming has no body")
            << int(ProviderId::openrouter) << 204 << QByteArray() << "No response body";
    }
    // Through the real HTTP service and a real server, so the body is read as sent.
    void statusErrors() {
        QFETCH(int, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        LoopbackHttpServer server;
        ScriptedResponse scripted = ScriptedResponse::split(body, {3});
        scripted.status = status;
        scripted.reason = "Status";
        if (status == 204) {
            scripted.chunks.clear();
            scripted.framing = ScriptedResponse::Framing::ContentLength;
        }
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(static_cast<ProviderId>(provider));
        const QString base = server.url(QString()).toString();
        options.baseUrl = base;
        options.vercelGatewayUrl = base;
        options.openrouterGatewayUrl = base;
        const Outcome outcome = run(&m_host, options);
        QCOMPARE(outcome.error, error);
        QVERIFY(outcome.seen.isEmpty());
    }

    void streamsOverTheNetwork_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<int>("which");
        QTest::newRow("openai-style through a gateway") << int(ProviderId::vercel) << 0;
        QTest::newRow("openrouter") << int(ProviderId::openrouter) << 2;
        QTest::newRow("groq-style") << int(ProviderId::openrouter) << 3;
    }
    // Real server, pieces written apart, cut inside multi-byte characters and lines.
    void streamsOverTheNetwork() {
        QFETCH(int, provider);
        QFETCH(int, which);
        const RecordedStream stream = QList<RecordedStream>{
            openAiStream(), anthropicStream(), openRouterStream(), groqStream()}[which];
        const qsizetype third = stream.body.size() / 3;
        QList<qsizetype> cuts;
        for (qsizetype cut = 1; cut < stream.body.size(); cut += third / 2 + 1)
            cuts << cut;
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split(stream.body, cuts, 2));
        CompletionOptions options = optionsFor(static_cast<ProviderId>(provider));
        options.vercelGatewayUrl = server.url(QStringLiteral("/v1")).toString();
        options.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();

        const qint64 before = nowMs();
        const Outcome outcome = run(&m_host, options);
        const qint64 after = nowMs();
        QCOMPARE(outcome.error, QString());
        QVERIFY(outcome.result);
        const CompletionResult &result = *outcome.result;
        QCOMPARE(result.text, stream.text);
        QCOMPARE(result.analytics.inputTokens, stream.inputTokens);
        QCOMPARE(result.analytics.outputTokens, stream.outputTokens);
        QCOMPARE(result.analytics.totalTokens, stream.totalTokens);
        QVERIFY(result.analytics.requestTime >= before);
        QVERIFY(result.analytics.responseTime <= after);
        QCOMPARE(result.analytics.duration,
                 result.analytics.responseTime - result.analytics.requestTime);
        QCOMPARE(outcome.seen.last(), stream.text);

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().first();
        QVERIFY(seen.target.endsWith("/chat/completions"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(seen.header("Origin"), QByteArray("http://localhost"));
    }

    // The fixed Anthropic host cannot be pointed at a test server; the same stream arrives
    // through a scripted response in pieces instead.
    void anthropicStreamIsMetered() {
        const RecordedStream stream = anthropicStream();
        m_fake->answers.append(
            {200, {stream.body.left(100), stream.body.mid(100, 333), stream.body.mid(433)}, {}});
        const Outcome outcome = run(&m_fakeHost, optionsFor(ProviderId::anthropic));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.result->text, stream.text);
        QCOMPARE(outcome.result->analytics.inputTokens, std::optional<qint64>(12));
        QCOMPARE(outcome.result->analytics.outputTokens, std::optional<qint64>(30));
        QCOMPARE(outcome.result->analytics.totalTokens, std::optional<qint64>(42));
        QCOMPARE(outcome.seen, QStringList({"Hello", stream.text}));
    }

    void streamWithoutUsageHasNoCounts() {
        m_fake->answers.append(
            {200,
             {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\ndata: [DONE]\n\n"},
             {}});
        const Outcome outcome = run(&m_fakeHost, optionsFor(ProviderId::openai));
        QCOMPARE(outcome.result->text, QStringLiteral("x"));
        QCOMPARE(outcome.result->analytics, (CallAnalytics{std::nullopt, std::nullopt, std::nullopt,
                                                           outcome.result->analytics.requestTime,
                                                           outcome.result->analytics.responseTime,
                                                           outcome.result->analytics.duration}));
    }

    void errorInsideAStreamFailsTheCall() {
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split(
            "data: {\"choices\":[{\"delta\":{\"content\":\"partial\"}}]}\n\n"
            "data: {\"error\":{\"message\":\"Overloaded\"},\"choices\":[{\"delta\":"
            "{\"content\":\"\"},\"finish_reason\":\"error\"}]}\n\n",
            {30}, 2));
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        const Outcome outcome = run(&m_host, options);
        QCOMPARE(outcome.error, QStringLiteral("API error: Overloaded"));
        QVERIFY(!outcome.result);
    }

    // Only a stream that reached its end marker is an answer; any other ending is a failure,
    // however cleanly the connection closed.
    void streamEndings_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("framing");
        QTest::addColumn<qsizetype>("declaredLengthExtra");
        QTest::addColumn<bool>("abortAtEnd");
        QTest::addColumn<QString>("error"); // empty: the answer is complete

        const QByteArray text = "data: {\"choices\":[{\"delta\":{\"content\":\"Write\"}}]}\n\n";
        const QByteArray finish =
            "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
        const QByteArray done = "data: [DONE]\n\n";
        const int chunked = int(ScriptedResponse::Framing::Chunked);
        const int sized = int(ScriptedResponse::Framing::ContentLength);
        const int closing = int(ScriptedResponse::Framing::CloseDelimited);
        const QString cut = QStringLiteral("Provider disconnected before the answer was complete");
        const auto any = QStringLiteral("*");

        QTest::newRow("finish_reason and [DONE]")
            << text + finish + done << chunked << qsizetype(0) << false << QString();
        QTest::newRow("finish_reason, then a clean close")
            << text + finish << closing << qsizetype(0) << false << QString();
        QTest::newRow("[DONE] alone") << text + done << sized << qsizetype(0) << false << QString();
        QTest::newRow("clean close between events")
            << text << closing << qsizetype(0) << false << cut;
        QTest::newRow("clean close mid-event")
            << text + text.left(35) << closing << qsizetype(0) << false << cut;
        QTest::newRow("last event without its blank line")
            << text + finish.chopped(1) << closing << qsizetype(0) << false << QString();
        QTest::newRow("last line without its line feed")
            << text + finish.chopped(2) << closing << qsizetype(0) << false << cut;
        QTest::newRow("end marker cut in half")
            << text + "data: [DO" << closing << qsizetype(0) << false << cut;
        QTest::newRow("body shorter than its Content-Length")
            << text << sized << qsizetype(400) << false << any;
        QTest::newRow("body longer than its Content-Length")
            << text + finish + done << sized << -(finish.size() + done.size()) << false << cut;
        QTest::newRow("chunked without its final chunk")
            << text << chunked << qsizetype(0) << true << any;
        QTest::newRow("reset after the last byte") << text << sized << qsizetype(0) << true << any;
        QTest::newRow("error event") << text + "data: {\"error\":{\"message\":\"Overloaded\"}}\n\n"
                                     << chunked << qsizetype(0) << false << "API error: Overloaded";
    }
    void streamEndings() {
        QFETCH(QByteArray, body);
        QFETCH(int, framing);
        QFETCH(qsizetype, declaredLengthExtra);
        QFETCH(bool, abortAtEnd);
        QFETCH(QString, error);
        LoopbackHttpServer server;
        ScriptedResponse scripted = ScriptedResponse::split(body, {body.size() / 2}, 2);
        scripted.framing = static_cast<ScriptedResponse::Framing>(framing);
        scripted.declaredLengthExtra = declaredLengthExtra;
        scripted.abortAtEnd = abortAtEnd;
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();

        const Outcome outcome = run(&m_host, options);
        if (error.isEmpty()) {
            QCOMPARE(outcome.error, QString());
            QCOMPARE(outcome.result->text, QStringLiteral("Write"));
        } else {
            QVERIFY(!outcome.result);
            QVERIFY(!outcome.error.isEmpty());
            if (error != QLatin1String("*"))
                QCOMPARE(outcome.error, error);
        }
    }

    // The same rule for Anthropic's events: without message_stop the answer is cut off.
    void anthropicStreamWithoutItsStopIsCutOff() {
        const RecordedStream stream = anthropicStream();
        const QByteArray withoutStop = stream.body.left(stream.body.indexOf("event: message_stop"));
        m_fake->answers.append({200, {withoutStop}, {}});
        const Outcome outcome = run(&m_fakeHost, optionsFor(ProviderId::anthropic));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.error,
                 QStringLiteral("Provider disconnected before the answer was complete"));
    }

    void ollamaAnswersOnce_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("input");
        QTest::addColumn<std::optional<qint64>>("output");
        QTest::addColumn<std::optional<qint64>>("total");
        const RecordedStream recorded = ollamaBody();
        QTest::newRow("recorded") << recorded.body << recorded.text << recorded.inputTokens
                                  << recorded.outputTokens << recorded.totalTokens;
        QTest::newRow("no choices, no usage")
            << QByteArray("{}") << QString() << std::optional<qint64>() << std::optional<qint64>()
            << std::optional<qint64>();
    }
    // The callback runs exactly once, with the whole answer, also when that is empty.
    void ollamaAnswersOnce() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, input);
        QFETCH(std::optional<qint64>, output);
        QFETCH(std::optional<qint64>, total);
        LoopbackHttpServer server;
        QList<qsizetype> cuts;
        for (qsizetype cut = 7; cut < body.size(); cut += 7)
            cuts << cut;
        server.enqueue(ScriptedResponse::split(body, cuts, 1));
        CompletionOptions options = optionsFor(ProviderId::ollama, QStringLiteral("llama3.2"));
        options.apiKey.clear();
        options.baseUrl = server.url(QString()).toString();
        const Outcome outcome = run(&m_host, options);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.seen, QStringList{text});
        QCOMPARE(outcome.result->text, text);
        QCOMPARE(outcome.result->analytics.inputTokens, input);
        QCOMPARE(outcome.result->analytics.outputTokens, output);
        QCOMPARE(outcome.result->analytics.totalTokens, total);

        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(seen.header("Origin"), QByteArray("http://localhost"));
        QVERIFY(seen.header("Authorization").isEmpty());
    }

    void ollamaOnTheLoopbackName() {
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split(ollamaBody().body, {}));
        CompletionOptions options = optionsFor(ProviderId::ollama);
        options.baseUrl = QStringLiteral("http://localhost:%1").arg(server.port());
        const Outcome outcome = run(&m_host, options);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(server.requests().first().header("Origin"), QByteArray("http://localhost"));
        QVERIFY(server.requests().first().header("Authorization").isEmpty());
    }

    void ollamaUnparsableBody() {
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split("<html>busy</html>", {}));
        CompletionOptions options = optionsFor(ProviderId::ollama);
        options.baseUrl = server.url(QString()).toString();
        const Outcome outcome = run(&m_host, options);
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.error.contains(QStringLiteral("parse error")), qPrintable(outcome.error));
        QVERIFY(outcome.seen.isEmpty());
    }

    void transportFailuresPassThrough() {
        LoopbackHttpServer server;
        ScriptedResponse cut = ScriptedResponse::split(openAiStream().body, {200}, 2);
        // Dropped mid-body; with chunked framing the test server would write unframed bytes.
        cut.framing = ScriptedResponse::Framing::ContentLength;
        cut.dropAfterBytes = 300;
        server.enqueue(cut);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        const Outcome dropped = run(&m_host, options);
        QVERIFY(!dropped.result);
        QVERIFY(!dropped.error.isEmpty());

        // Nothing listens on a port that was just released.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        options.openrouterGatewayUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        const Outcome refused = run(&m_host, options);
        QVERIFY(!refused.result);
        QVERIFY(!refused.error.isEmpty());
    }

    // A base on a host outside the allow-list fails with the host's refusal and no traffic.
    void allowListApplies() {
        LoopbackHttpServer outside(QHostAddress(QStringLiteral("127.0.0.2")));
        CompletionOptions options = optionsFor(ProviderId::vercel);
        options.vercelGatewayUrl = outside.url(QStringLiteral("/v1")).toString();
        const Outcome outcome = run(&m_host, options);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("URL not allowed by the HTTP allow-list")),
                 qPrintable(outcome.error));
        QTest::qWait(20);
        QCOMPARE(outside.connectionCount(), 0);
    }

    // Two calls at once each keep their own answer.
    void overlappingCalls() {
        LoopbackHttpServer server;
        server.setResponder([](const RecordedRequest &request) {
            const bool first = request.body.contains("\"one\"");
            const QByteArray word = first ? "first" : "second";
            QList<ScriptedChunk> chunks;
            for (int i = 0; i < 5; ++i)
                chunks.append(
                    {"data: {\"choices\":[{\"delta\":{\"content\":\"" + word + "\"}}]}\n\n",
                     first ? 7 : 3});
            chunks.append({"data: [DONE]\n\n", 0});
            return ScriptedResponse{200, "OK", {}, chunks, ScriptedResponse::Framing::Chunked, -1};
        });
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        auto one = requestCompletion(&m_host, QStringLiteral("one"), options);
        auto two = requestCompletion(&m_host, QStringLiteral("two"), options);
        const CompletionResult second = await(std::move(two));
        const CompletionResult first = await(std::move(one));
        QCOMPARE(first.text, QStringLiteral("first").repeated(5));
        QCOMPARE(second.text, QStringLiteral("second").repeated(5));
    }

    void cancelBeforeStartSendsNothing() {
        CompletionControl control;
        control.cancellation = std::make_shared<CancellationToken>();
        control.cancellation->cancel();
        const Outcome outcome = run(&m_fakeHost, optionsFor(ProviderId::openai), control);
        QCOMPARE(outcome.error, QStringLiteral("Request cancelled"));
        QVERIFY(m_fake->requests.isEmpty());
    }

    // Cancelled from the text callback while the rest of the answer is held back.
    void cancelWhileStreaming() {
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        scripted.chunks = {{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", 0},
                           {"data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n", -1}};
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        CompletionControl control;
        control.cancellation = std::make_shared<CancellationToken>();
        auto token = control.cancellation;
        const Outcome outcome = run(&m_host, options, control, QStringLiteral("USER"),
                                    [token](const QString &) { token->cancel(); });
        QCOMPARE(outcome.error, QStringLiteral("Request cancelled"));
        QCOMPARE(outcome.seen, QStringList{QStringLiteral("a")});
    }

    void cancelWhileConnecting() {
        SilentServer silent;
        HostServices host;
        host.registerHttp(std::make_unique<CountingHttpService>(m_host.http()));
        auto &inFlight = static_cast<CountingHttpService &>(host.http()).inFlight;

        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = silent.base();
        CompletionControl control;
        control.cancellation = std::make_shared<CancellationToken>();
        auto token = control.cancellation;
        QTimer::singleShot(50, token.get(), [token] { token->cancel(); });
        const Outcome outcome = run(&host, options, control);
        QCOMPARE(outcome.error, QStringLiteral("Request cancelled"));
        QCOMPARE(silent.connections(), 1);
        silent.hangUp();
        QTRY_COMPARE(inFlight, 0);
    }

    // The deadline covers only the wait for the answer to begin.
    void connectTimeout() {
        SilentServer silent;
        HostServices host;
        host.registerHttp(std::make_unique<CountingHttpService>(m_host.http()));
        auto &inFlight = static_cast<CountingHttpService &>(host.http()).inFlight;
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = silent.base();
        CompletionControl control;
        control.connectTimeout = 100ms;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = run(&host, options, control);
        QCOMPARE(outcome.error, QStringLiteral("Request timed out"));
        QVERIFY(clock.elapsed() < 5000);
        silent.hangUp();
        QTRY_COMPARE(inFlight, 0);
    }

    void slowStreamIsNeverCutOff() {
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        for (const char *piece : {"a", "b", "c"})
            scripted.chunks.append({QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") +
                                        piece + "\"}}]}\n\n",
                                    250});
        // Keep-alive comments are signs of life too.
        for (int i = 0; i < 3; ++i)
            scripted.chunks.append({": keep-alive\n\n", 250});
        scripted.chunks.append({"data: [DONE]\n\n", 0});
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        CompletionControl control;
        control.connectTimeout = 100ms;
        control.idleTimeout = 500ms;
        const Outcome outcome = run(&m_host, options, control);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.result->text, QStringLiteral("abc"));
    }

    // A provider that goes quiet after its headers ends the call instead of hanging it.
    void silentProviderTimesOut() {
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        scripted.chunks = {{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", 0},
                           {"data: [DONE]\n\n", -1}};
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        CompletionControl control;
        control.idleTimeout = 300ms;
        const Outcome outcome = run(&m_host, options, control);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.error, QStringLiteral("Request timed out: no data for 0.3 s"));
        QCOMPARE(CompletionControl().idleTimeout, 180000ms);
    }

    // A huge error page reaches the message bounded, without terminal escapes.
    void errorBodiesAreBoundedAndCleaned() {
        LoopbackHttpServer server;
        const QByteArray page = "<html>\x1b[2J\x1b]0;owned\x07line one\nline two\xc2\x9b" +
                                QByteArray(3 * 1024 * 1024, 'x');
        ScriptedResponse scripted = ScriptedResponse::split(page, {1000, 100000});
        scripted.status = 502;
        scripted.reason = "Bad Gateway";
        server.enqueue(scripted);
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        const Outcome outcome = run(&m_host, options);
        QVERIFY(!outcome.result);
        QVERIFY(outcome.error.startsWith(QStringLiteral("API error: 502 - <html>[2J]0;owned")));
        QVERIFY(outcome.error.contains(QStringLiteral("line one\nline two")));
        const qint64 more = page.size() - QString::fromUtf8(page).left(2000).toUtf8().size();
        QVERIFY2(outcome.error.endsWith(QStringLiteral("… (%1 more bytes)").arg(more)),
                 qPrintable(outcome.error.right(40)));
        QVERIFY(outcome.error.size() < 2100);
        for (const QChar c : outcome.error)
            QVERIFY(c.unicode() >= 0x20 || c == QLatin1Char('\n'));
    }

    // Outside the host the application's own network access is used, under its own policy.
    void outsideTheHost() {
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split(openRouterStream().body, {40}, 2));
        CompletionOptions options = optionsFor(ProviderId::openrouter);
        options.openrouterGatewayUrl = server.url(QString()).toString();
        const QRegularExpression logged(QStringLiteral("Host HTTP service unavailable"));
        QTest::ignoreMessage(QtWarningMsg, logged);
        const Outcome local = run(nullptr, options);
        QCOMPARE(local.error, QString());
        QCOMPARE(local.result->text, openRouterStream().text);

        // OpenRouter's own host is not among the page's permitted destinations.
        options.openrouterGatewayUrl = QString();
        QTest::ignoreMessage(QtWarningMsg, logged);
        const Outcome remote = run(nullptr, options);
        QCOMPARE(remote.error, QStringLiteral("URL not allowed by the network policy: "
                                              "https://openrouter.ai/api/v1/chat/completions"));

        // A host without an HTTP service falls back the same way.
        HostServices bare;
        CompletionOptions outside = optionsFor(ProviderId::ollama);
        outside.baseUrl = QStringLiteral("http://203.0.113.9:11434");
        QTest::ignoreMessage(QtWarningMsg, logged);
        QVERIFY(run(&bare, outside)
                    .error.startsWith(QStringLiteral("URL not allowed by the network policy")));
    }

    void localUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << "http://localhost:11434" << true;
        QTest::newRow("upper case") << "http://LOCALHOST:11434/v1" << true;
        QTest::newRow("127.0.0.1") << "https://127.0.0.1/x" << true;
        QTest::newRow("192.168") << "http://192.168.0.10:8080" << true;
        QTest::newRow("10.") << "http://10.1.2.3" << true;
        QTest::newRow(".local") << "http://studio.local:11434" << true;
        QTest::newRow(".LOCAL") << "http://Studio.LOCAL" << true;
        QTest::newRow("172.16 is not") << "http://172.16.0.1" << false;
        QTest::newRow("127.0.0.2 is not") << "http://127.0.0.2" << false;
        QTest::newRow("public host") << "https://api.openai.com/v1" << false;
        QTest::newRow("local in a path only") << "https://example.com/localhost" << false;
        QTest::newRow("no scheme") << "localhost:11434" << false;
        QTest::newRow("not a URL") << "not a url" << false;
        QTest::newRow("empty") << "" << false;
    }
    void localUrls() {
        QFETCH(QString, url);
        QFETCH(bool, local);
        QCOMPARE(isLocalUrl(url), local);
    }
};

QTEST_GUILESS_MAIN(TestRequestCompletion)
#include "tst_requestcompletion.moc"

/*
 * Drives the HTTP service over real loopback sockets: a test queues scripted answers on a local
 * server, sends a request, reads the body piece by piece and compares what both sides saw. Answers
 * are used in the order they were queued, so they must be queued before the request that needs
 * them. Trouble before there is an answer comes out of send, later trouble out of readChunk, and a
 * helper for each turns the exception into text. A piece with the delay -1 waits for the server's
 * release, so a transfer can be held open without relying on time.
 */
#include "awaittask.h"
#include "loopbackhttpserver.h"

#include "host/error.h"
#include "host/http/qthttpservice.h"
#include "host/permissions/httpallowlist.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// No test contacts the two names given here. The requests go to loopback servers, so the list has
// to accept the default server's address without being told of it.
QtHttpService makeService() {
    return QtHttpService(
        HttpAllowList(QStringLiteral("releases.example.test"), QStringLiteral("example.test")));
}

HttpRequest get(const QUrl &url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Reads the whole body; the error message when reading fails.
struct ReadResult {
    QByteArray body;
    QString error;
    int chunks = 0;
};

// The coroutine keeps a reference, so the response must outlive the task; callers await it in the
// same statement.
QCoro::Task<ReadResult> readAll(HttpResponse &response) {
    ReadResult result;
    try {
        // An empty optional marks the regular end of the body.
        while (auto chunk = co_await response.readChunk()) {
            result.body += *chunk;
            ++result.chunks;
        }
    } catch (const Error &error) {
        // The pieces read before the failure stay in the result, so a test can look at both the
        // body and the error.
        result.error = error.message();
    }
    co_return result;
}

// An empty result means that the request got an answer, which is dropped unread. Callers therefore
// check for a message and do not just expect a throw.
QString sendError(QtHttpService &service, HttpRequest request) {
    try {
        await(service.send(std::move(request)));
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestHttpService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsMethodHeadersAndBody() {
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split("hello", {}));
        auto service = makeService();
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/v1/chat?x=1"));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
        request.body = R"({"a":1})";

        auto response = await(service.send(request));
        QCOMPARE(response->status(), 200);
        QCOMPARE(response->statusText(), QStringLiteral("OK"));
        QCOMPARE(await(readAll(*response)).body, QByteArray("hello"));

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/v1/chat?x=1"));
        // Looked up in lower case although sent as "Content-Type", since HTTP header names do not
        // depend on case.
        QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
        QCOMPARE(seen.header("authorization"), QByteArray("Bearer k"));
        QCOMPARE(seen.body, QByteArray(R"({"a":1})"));
    }

    // The first piece is readable while the server still holds back the rest.
    void bodyStreamsAsItArrives_data() {
        // The framing travels through the data table as an int, which needs no metatype for the
        // enum.
        QTest::addColumn<int>("framing");
        QTest::newRow("chunked") << int(ScriptedResponse::Framing::Chunked);
        QTest::newRow("content-length") << int(ScriptedResponse::Framing::ContentLength);
        QTest::newRow("close-delimited") << int(ScriptedResponse::Framing::CloseDelimited);
    }
    void bodyStreamsAsItArrives() {
        QFETCH(int, framing);
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        scripted.framing = static_cast<ScriptedResponse::Framing>(framing);
        // The first piece goes out at once and the second waits for release.
        scripted.chunks = {{"data: first\n\n", 0}, {"data: second\n\n", -1}};
        server.enqueue(scripted);
        auto service = makeService();

        auto response = await(service.send(get(server.url())));
        const auto first = await(response->readChunk());
        QVERIFY(first.has_value());
        QCOMPARE(*first, QByteArray("data: first\n\n"));
        // Shows that the first piece was handed over during the transfer; a service that gathers
        // the whole body would still be waiting above.
        QVERIFY(!server.allResponsesFinished());

        server.release();
        const ReadResult rest = await(readAll(*response));
        QCOMPARE(rest.error, QString());
        QCOMPARE(rest.body, QByteArray("data: second\n\n"));
        // With a close-delimited body the client may see the server's close while it is
        // between reads and send the (idempotent) GET once more on a new connection; that
        // second answer is written a moment later, so wait for it instead of assuming one.
        QTRY_VERIFY(server.allResponsesFinished());
    }

    void errorStatusIsAnAnswerWithItsBody() {
        LoopbackHttpServer server;
        ScriptedResponse scripted =
            ScriptedResponse::split(R"({"error":{"message":"Invalid key"}})", {5});
        scripted.status = 401;
        scripted.reason = "Unauthorized";
        server.enqueue(scripted);
        auto service = makeService();

        // A 401 must not throw: the caller needs the body, where the server explains the refusal.
        auto response = await(service.send(get(server.url())));
        QCOMPARE(response->status(), 401);
        QCOMPARE(response->statusText(), QStringLiteral("Unauthorized"));
        const ReadResult body = await(readAll(*response));
        QCOMPARE(body.error, QString());
        QCOMPARE(body.body, QByteArray(R"({"error":{"message":"Invalid key"}})"));
    }

    // A refused address is never contacted: a server listening there sees no connection.
    void refusedUrlsSendNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.2 is not on the list") << QStringLiteral("127.0.0.2");
        QTest::newRow("IPv6 loopback literal") << QStringLiteral("::1");
    }
    void refusedUrlsSendNothing() {
        QFETCH(QString, address);
        LoopbackHttpServer server{QHostAddress(address)};
        // Port 0 would mean that the server is not listening, and then the count of zero
        // connections below would prove nothing.
        QVERIFY(server.port() != 0);
        auto service = makeService();

        const QString error = sendError(service, get(server.url()));
        QVERIFY2(error.startsWith(QStringLiteral("URL not allowed")), qPrintable(error));
        // Runs the event loop a little longer, so that a connection made late would still be
        // counted.
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), 0);
    }

    void redirectsAreJudgedByTheAllowList() {
        // The same address that is refused above when it is asked for directly.
        LoopbackHttpServer elsewhere{QHostAddress(QStringLiteral("127.0.0.2"))};
        LoopbackHttpServer server;
        ScriptedResponse redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = {{"Location", elsewhere.url().toEncoded()}};
        server.enqueue(redirect);
        auto service = makeService();

        const QString error = sendError(service, get(server.url()));
        // Searched for anywhere in the message, unlike the direct refusal above, where it has to
        // come first.
        QVERIFY2(error.contains(QStringLiteral("URL not allowed")),
                 qPrintable(QStringLiteral("[") + error + QStringLiteral("]")));
        QTest::qWait(50);
        QCOMPARE(elsewhere.connectionCount(), 0);

        // A redirect within the allow-list is followed.
        ScriptedResponse local;
        local.status = 307;
        local.reason = "Temporary Redirect";
        local.headers = {{"Location", server.url(QStringLiteral("/moved")).toEncoded()}};
        // The earlier redirect is already used up, so the next request gets this one and the
        // request that follows it gets "moved here".
        server.enqueue(local);
        server.enqueue(ScriptedResponse::split("moved here", {}));
        auto response = await(service.send(get(server.url())));
        QCOMPARE(await(readAll(*response)).body, QByteArray("moved here"));
        // The last request is the followed one; those before it asked for the original address.
        QCOMPARE(server.requests().last().target, QByteArray("/moved"));
    }

    // The key goes only to the origin it was sent to: another port or host gets the request
    // without it, as browsers and curl do; the same origin keeps it.
    void redirectsToAnotherOriginDropTheKey_data() {
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<int>("status");
        QTest::newRow("302 to another port") << false << 302;
        QTest::newRow("307 to another port") << false << 307;
        QTest::newRow("308 to another port") << false << 308;
        QTest::newRow("307 on the same origin") << true << 307;
    }
    void redirectsToAnotherOriginDropTheKey() {
        QFETCH(bool, sameOrigin);
        QFETCH(int, status);
        LoopbackHttpServer server;
        LoopbackHttpServer other;
        // On the same origin both answers queue on one server, the redirect first. Otherwise the
        // second server holds the final answer, and its different port alone makes it another
        // origin.
        LoopbackHttpServer &target = sameOrigin ? server : other;
        ScriptedResponse redirect;
        redirect.status = status;
        redirect.reason = "Moved";
        redirect.headers = {{"Location", target.url(QStringLiteral("/moved")).toEncoded()}};
        server.enqueue(redirect);
        target.enqueue(ScriptedResponse::split("moved here", {}));
        auto service = makeService();

        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/v1"));
        // Two headers carry the key, so dropping the standard Authorization header alone is not
        // enough to pass.
        request.headers = {{"Authorization", "Bearer sk-secret"},
                           {"x-api-key", "sk-secret"},
                           {"Content-Type", "application/json"}};
        request.body = R"({"a":1})";
        auto response = await(service.send(request));
        QCOMPARE(response->status(), 200);
        QCOMPARE(await(readAll(*response)).body, QByteArray("moved here"));
        const RecordedRequest &seen = target.requests().last();
        QCOMPARE(seen.target, QByteArray("/moved"));
        const QByteArray expected = sameOrigin ? QByteArray("sk-secret") : QByteArray();
        QCOMPARE(seen.header("x-api-key"), expected);
        // Only presence is compared, because the value carries "Bearer " before the key.
        QCOMPARE(seen.header("authorization").isEmpty(), !sameOrigin);
        // 307 and 308 require the method and body to be kept. After a 302 a client may turn a POST
        // into a GET without a body, so nothing is asked of it here.
        if (status != 302) {
            QCOMPARE(seen.method, QByteArray("POST"));
            QCOMPARE(seen.body, QByteArray(R"({"a":1})"));
        }
    }

    void connectionFailureIsAnError() {
        quint16 closedPort = 0;
        {
            // The server lives just long enough to be given a free port. Once the block ends
            // nobody listens there, and the connection is refused.
            LoopbackHttpServer server;
            closedPort = server.port();
        }
        auto service = makeService();
        const QString error =
            sendError(service, get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
        QVERIFY(!error.isEmpty());
    }

    void bodyCutOffMidwayIsAnError() {
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        // The announced length is what reveals the loss; with a close-delimited body an early
        // close would look like a regular end.
        scripted.framing = ScriptedResponse::Framing::ContentLength;
        scripted.chunks = {{"0123456789", 0}, {"abcdefghij", 20}};
        // The two pieces make 20 bytes, and the connection drops after 12, two bytes into the
        // second piece.
        scripted.dropAfterBytes = 12;
        server.enqueue(scripted);
        auto service = makeService();

        // The status line arrives intact, so sending succeeds and the failure has to come from
        // reading the body.
        auto response = await(service.send(get(server.url())));
        const ReadResult result = await(readAll(*response));
        QVERIFY(!result.error.isEmpty());
    }

    void idleTimeoutEndsASilentTransferButNotASteadyOne() {
        LoopbackHttpServer server;
        auto service = makeService();

        ScriptedResponse silent;
        // The second piece is never released, so after "start" the timeout alone can end this
        // transfer.
        silent.chunks = {{"start", 0}, {"never", -1}};
        server.enqueue(silent);
        HttpRequest request = get(server.url());
        request.idleTimeout = std::chrono::milliseconds(200);
        auto response = await(service.send(request));
        // The message gives the limit in seconds: 200 ms reads as 0.2 s.
        QCOMPARE(await(readAll(*response)).error,
                 QStringLiteral("Request timed out: no data for 0.2 s"));

        // Five pieces 100 ms apart take longer than the timeout in all, never in one gap.
        ScriptedResponse steady;
        for (int i = 0; i < 5; ++i)
            steady.chunks.append({QByteArray::number(i), 100});
        server.enqueue(steady);
        // The transfer takes about 500 ms against a limit of 300 ms, while a gap is about 100 ms.
        // That leaves some 200 ms of slack for a slow machine.
        request.idleTimeout = std::chrono::milliseconds(300);
        response = await(service.send(request));
        const ReadResult result = await(readAll(*response));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.body, QByteArray("01234"));
    }

    void cancelStopsTheTransfer() {
        LoopbackHttpServer server;
        ScriptedResponse scripted;
        // The rest is held back, so the body cannot end by itself before the cancel.
        scripted.chunks = {{"part", 0}, {"rest", -1}};
        server.enqueue(scripted);
        auto service = makeService();

        auto response = await(service.send(get(server.url())));
        QCOMPARE(*await(response->readChunk()), QByteArray("part"));
        response->cancel();
        // The read after a cancel has to fail. An empty optional would make the partial body look
        // complete.
        QCOMPARE(await(readAll(*response)).error, QStringLiteral("Request cancelled"));
    }
};

QTEST_GUILESS_MAIN(TestHttpService)
#include "tst_httpservice.moc"

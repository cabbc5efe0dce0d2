/*
 * Feeds recorded and hand-written event-stream bytes to CompletionStreamParser and checks the
 * text, token counts, callback texts and error message that come out. parseWith() collects one run
 * into an Outcome. parse() does that once per decoding and fails the test when the two differ, so
 * a table row that goes through it covers both ways of reading the JSON. The recorded streams are
 * also replayed in many cuts and compared with the uncut reading.
 */
#include "recordedstreams.h"

#include "host/error.h"
#include "providers/completionstreamparser.h"

#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// All that one parser run shows to its caller. The defaulted comparison covers each field, so a
// field added here joins the split checks and the comparison of decodings without further code.
struct Outcome {
    QString text;
    std::optional<qint64> input;
    std::optional<qint64> output;
    std::optional<qint64> total;
    QStringList seen; // every text the callback was given
    // Stays empty unless feed() threw an Error.
    QString error;

    bool operator==(const Outcome &) const = default;
};

// Any name other than "anthropic" is read as chat completions, so a recorded stream in a third
// format would need its own case here.
StreamProtocol protocolOf(const RecordedStream &stream) {
    return QByteArray(stream.name) == "anthropic" ? StreamProtocol::anthropicMessages
                                                  : StreamProtocol::chatCompletions;
}

// An Error leaves the loop, so the chunks after the failing one are not fed. The outcome is
// declared before the parser because the callback writes into it by reference for as long as the
// parser lives.
Outcome parseWith(CompletionStreamParser::Decoding decoding, StreamProtocol protocol,
                  const QList<QByteArray> &chunks) {
    Outcome outcome;
    CompletionStreamParser parser(
        protocol, [&outcome](const QString &text) { outcome.seen << text; }, decoding);
    try {
        for (const QByteArray &chunk : chunks)
            parser.feed(chunk);
    } catch (const Error &error) {
        outcome.error = error.message();
    }
    // Read after a failure too, so that whatever text and counts were gathered before an error
    // take part in the comparison.
    outcome.text = parser.text();
    outcome.input = parser.inputTokens();
    outcome.output = parser.outputTokens();
    outcome.total = parser.totalTokens();
    return outcome;
}

// Parses with the client's decoding and checks that the whole-document reading agrees.
Outcome parse(StreamProtocol protocol, const QList<QByteArray> &chunks) {
    const Outcome fields = parseWith(CompletionStreamParser::Decoding::fields, protocol, chunks);
    const Outcome document =
        parseWith(CompletionStreamParser::Decoding::document, protocol, chunks);
    // QFAIL would not compile here because it returns without a value. qFail only records the
    // failure, so the caller goes on with the field-wise outcome.
    if (!(fields == document))
        QTest::qFail("the two decodings disagree", __FILE__, __LINE__);
    return fields;
}

Outcome parseChat(const QByteArray &body) {
    return parse(StreamProtocol::chatCompletions, {body});
}

// Cuts are offsets from the start of the body, in ascending order, and n cuts give n + 1 pieces:
// "abcdef" cut at {2, 5} becomes "ab", "cde", "f". A cut at 0 or at the end gives an empty piece,
// which is fed like the others.
QList<QByteArray> cutAt(const QByteArray &body, QList<qsizetype> cuts) {
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        pieces << body.mid(from, cut - from);
        from = cut;
    }
    pieces << body.mid(from);
    return pieces;
}

// The content is pasted in as raw JSON, so text must bring its own quotes, while 7 or null can be
// passed bare to test other types. The two line feeds at the end are the line's own end and the
// blank line that closes the event.
QByteArray chatChunk(const QByteArray &content) {
    return R"(data: {"choices":[{"index":0,"delta":{"content":)" + content + "}}]}\n\n";
}

} // namespace

// Each slot whose name ends in _data fills the table for the slot it is named after, and Qt Test
// runs that slot once per row. Column names and types must match the QFETCH lines there.
class TestStreamParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordedStreamsAtEverySplit_data() {
        QTest::addColumn<int>("which");
        // The number is a position in the list built in the test below, so both must keep the same
        // order.
        QTest::newRow("openai") << 0;
        QTest::newRow("anthropic") << 1;
        QTest::newRow("openrouter") << 2;
        QTest::newRow("groq") << 3;
    }
    // However the network cuts the bytes, into two pieces, three pieces or single bytes, the
    // answer and its counts come out the same.
    void recordedStreamsAtEverySplit() {
        QFETCH(int, which);
        const RecordedStream stream = QList<RecordedStream>{openAiStream(), anthropicStream(),
                                                            openRouterStream(), groqStream()}
                                          .at(which);
        const StreamProtocol protocol = protocolOf(stream);
        // The uncut reading is first checked against the recorded values, then serves as the
        // reference for all the cuts below.
        const Outcome whole = parse(protocol, {stream.body});
        QCOMPARE(whole.error, QString());
        QCOMPARE(whole.text, stream.text);
        QCOMPARE(whole.input, stream.inputTokens);
        QCOMPARE(whole.output, stream.outputTokens);
        QCOMPARE(whole.total, stream.totalTokens);
        // Guards the next line, since last() must not be called on an empty list.
        QVERIFY(!whole.seen.isEmpty());
        QCOMPARE(whole.seen.last(), stream.text);

        const qsizetype size = stream.body.size();
        // Both ends are included, so an empty chunk before and after the body is tried as well.
        // Each step parses the stream twice, once per decoding.
        for (qsizetype cut = 0; cut <= size; ++cut) {
            const Outcome split = parse(protocol, cutAt(stream.body, {cut}));
            // Compared by hand rather than with QCOMPARE so that the failure names the byte of the
            // cut.
            if (!(split == whole))
                QFAIL(qPrintable(QStringLiteral("differs when cut at byte %1").arg(cut)));
        }
        // Samples the three-cut case with middle pieces of 3 and 4 bytes instead of trying all
        // combinations. The bound keeps the last cut within the body: with 20 bytes the loop takes
        // 1, 6 and 11, where 11 + 7 = 18, and ends at 16.
        for (qsizetype cut = 1; cut + 7 <= size; cut += 5) {
            const Outcome split = parse(protocol, cutAt(stream.body, {cut, cut + 3, cut + 7}));
            if (!(split == whole))
                QFAIL(qPrintable(QStringLiteral("differs when cut near byte %1").arg(cut)));
        }
        // Single bytes split each line ending, escape sequence and multi-byte character there is
        // in the stream.
        QList<QByteArray> bytes;
        for (char c : stream.body)
            bytes << QByteArray(1, c);
        QCOMPARE(parse(protocol, bytes), whole);
    }

    void lineHandling_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QByteArray a = chatChunk(R"("a")");
        const QByteArray b = chatChunk(R"("b")");
        // Copied first because replace() changes the array in place and the original is const.
        QTest::newRow("CR before LF ignored") << QByteArray(a).replace("\n", "\r\n") << "a";
        QTest::newRow("byte-order mark at the start") << "\xEF\xBB\xBF" + a + b << "ab";
        QTest::newRow("comment lines") << ": keep-alive\n\n" + a + ":\n" + b << "ab";
        QTest::newRow("event and id fields") << "event: x\nid: 3\nretry: 9\n" + a << "a";
        QTest::newRow("data without its space")
            << QByteArray(R"(data:{"choices":[{"delta":{"content":"x"}}]})"
                          "\n") +
                   a
            << "a";
        // The blank makes the line start with something other than the field name, so it is
        // ignored and no text comes out.
        QTest::newRow("leading blank before data") << " " + a << "";
        QTest::newRow("white-space lines") << " \t \n\r\n" + a << "a";
        // One broken payload must not end the stream: the line is dropped without an error and the
        // next one still counts.
        QTest::newRow("unparsable payload skipped silently") << "data: {nope\n" + a << "a";
        QTest::newRow("empty payload") << "data: \n" + a << "a";
        QTest::newRow("non-object payloads") << "data: null\ndata: 42\ndata: \"s\"\n" + a << "a";
        // The marker is passed over like a payload without text; it does not close the parser, so
        // "b" is still added.
        QTest::newRow("reading goes on after [DONE]") << a + "data: [DONE]\n\n" + b << "ab";
        // chatChunk() ends in two line feeds. Taking both away leaves the second data line without
        // an end, and such a line is not read, so only "a" comes out.
        QTest::newRow("unterminated last line is no event") << a + b.chopped(2) << "a";
        QTest::newRow("content that is not text") << chatChunk("7") + chatChunk("null") + a << "a";
        QTest::newRow("no choices, empty choices") << QByteArray("data: {}\n"
                                                                 "data: {\"choices\":[]}\n"
                                                                 "data: {\"choices\":[null]}\n") +
                                                          a
                                                   << "a";
        QTest::newRow("only the first choice counts")
            << QByteArray(
                   R"(data: {"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})"
                   "\n")
            << "1";
        // The second "choices" holds an empty delta and wins, so "x" is lost. Both decodings must
        // follow this rule or they would disagree on such input.
        QTest::newRow("a repeated member replaces the earlier one")
            << QByteArray(
                   R"(data: {"choices":[{"delta":{"content":"x"}}],"choices":[{"delta":{}}]})"
                   "\n") +
                   a
            << "a";
        // Only choices[0].delta.content is the text. These lines put "content" one level too deep,
        // under an object instead of an array, in the second choice, and at the top level beside a
        // delta that is a plain string.
        QTest::newRow("content deeper down is not the text")
            << QByteArray(R"(data: {"choices":[{"delta":{"x":{"content":"no"}}}]})"
                          "\n"
                          R"(data: {"choices":{"0":{"delta":{"content":"no"}}}})"
                          "\n"
                          R"(data: {"choices":[{},{"delta":{"content":"no"}}]})"
                          "\n"
                          R"(data: {"choices":[{"delta":"content"}],"content":"no"})"
                          "\n") +
                   a
            << "a";
        // The byte FF cannot occur in UTF-8 and turns into one replacement character, EF BF BD.
        // The letter after each hex escape must not be a hex digit, or the compiler would read it
        // as part of the escape; "y" ends it.
        QTest::newRow("malformed UTF-8 becomes U+FFFD")
            << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"x\xFFy\"}}]}\n")
            << QString::fromUtf8("x\xEF\xBF\xBDy");
        QTest::newRow("escaped characters")
            << chatChunk("\"line\\n\\\"q\\\" \\u00e9 \\ud83d\\ude80\"")
            << QString::fromUtf8("line\n\"q\" \xC3\xA9 \xF0\x9F\x9A\x80");
    }
    void lineHandling() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const Outcome outcome = parseChat(body);
        // The odd lines in the table are skipped rather than reported, so the error must stay
        // empty in all rows.
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.text, text);
    }

    // The callback sees the whole answer so far, once per piece that added text.
    void callbackGetsTheAnswerSoFar() {
        // Four events lead to two calls: the empty piece adds no text, and the last event has no
        // choice to read.
        const Outcome outcome = parseChat(chatChunk(R"("")") + chatChunk(R"("He")") +
                                          chatChunk(R"("llo")") + "data: {\"choices\":[]}\n");
        QCOMPARE(outcome.seen, QStringList({"He", "Hello"}));
    }

    // An empty optional means the count is unknown, which is kept apart from a reported number.
    void chatUsage_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<qint64>>("input");
        QTest::addColumn<std::optional<qint64>>("output");
        QTest::addColumn<std::optional<qint64>>("total");
        const std::optional<qint64> none;
        QTest::newRow("never reported") << chatChunk(R"("x")") << none << none << none;
        QTest::newRow("usage null")
            << QByteArray("data: {\"usage\":null}\n") << none << none << none;
        QTest::newRow("zero counts as missing")
            << QByteArray(
                   R"(data: {"usage":{"prompt_tokens":0,"completion_tokens":5,"total_tokens":5}})"
                   "\n")
            << none << std::optional<qint64>(5) << std::optional<qint64>(5);
        // 9 replaces 3, while the 0 leaves the earlier 4 in place. The total was never sent and
        // stays unknown: for chat streams it is not worked out as 9 + 4.
        QTest::newRow("later report replaces, zero keeps")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":3,"completion_tokens":4}})"
                          "\n"
                          R"(data: {"usage":{"prompt_tokens":9,"completion_tokens":0}})"
                          "\n")
            << std::optional<qint64>(9) << std::optional<qint64>(4) << none;
        QTest::newRow("x_groq when no top-level usage")
            << QByteArray(R"(data: {"x_groq":{"usage":{"prompt_tokens":2,"completion_tokens":3,)"
                          R"("total_tokens":5}}})"
                          "\n")
            << std::optional<qint64>(2) << std::optional<qint64>(3) << std::optional<qint64>(5);
        // The two places may report the same call, so adding them would count it twice: the input
        // is 1, not 51.
        QTest::newRow("top-level wins, never added")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":1,"completion_tokens":1,)"
                          R"("total_tokens":2},"x_groq":{"usage":{"prompt_tokens":50,)"
                          R"("completion_tokens":50,"total_tokens":100}}})"
                          "\n")
            << std::optional<qint64>(1) << std::optional<qint64>(1) << std::optional<qint64>(2);
        // The fallback is used when the top-level member is absent, not when it is useless. The
        // empty array has no counts, yet the 5 under x_groq is not read.
        QTest::newRow("usage that is not an object hides x_groq")
            << QByteArray(R"(data: {"usage":[],"x_groq":{"usage":{"prompt_tokens":5}}})"
                          "\n")
            << none << none << none;
        // The last value decides even when it cannot be used: "x" wipes out the 5 and leaves the
        // input unknown, while 2 replaces 1 for the output.
        QTest::newRow("a repeated count replaces the earlier one")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":5,"prompt_tokens":"x",)"
                          R"("completion_tokens":1,"completion_tokens":2}})"
                          "\n")
            << none << std::optional<qint64>(2) << none;
        QTest::newRow("counts that are not numbers")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":"7","completion_tokens":true}})"
                          "\n")
            << none << none << none;
        // Counts no call can have are unknown, not stored to overflow every sum later.
        const qint64 largest = (qint64(1) << 53) - 1;
        // The last value is the lowest number a qint64 can hold, so it parses as an integer and
        // has to be refused for its sign.
        QTest::newRow("negative counts")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":-5,"completion_tokens":-1.5,)"
                          R"("total_tokens":-9223372036854775808}})"
                          "\n")
            << none << none << none;
        // 2^53 - 1 is the top of the accepted range, written once as an integer and once as a
        // real. Both forms must give the same count.
        QTest::newRow("the largest plausible count")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":9007199254740991,)"
                          R"("completion_tokens":9007199254740991.0,"total_tokens":1}})"
                          "\n")
            << std::optional<qint64>(largest) << std::optional<qint64>(largest)
            << std::optional<qint64>(1);
        // Starts one above the accepted limit, then takes the largest qint64 and 2^64 - 1, which
        // fits only an unsigned 64-bit integer.
        QTest::newRow("beyond 2^53")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":9007199254740992,)"
                          R"("completion_tokens":9223372036854775807,)"
                          R"("total_tokens":18446744073709551615}})"
                          "\n")
            << none << none << none;
        // 1e300 and 1e19 lie outside qint64, whose limit is about 9.22e18, so they must be refused
        // before any conversion to an integer. 0.5 is refused because it is not a whole count.
        QTest::newRow("huge and odd reals")
            << QByteArray(R"(data: {"usage":{"prompt_tokens":1e300,"completion_tokens":0.5,)"
                          R"("total_tokens":1e19}})"
                          "\n")
            << none << none << none;
    }
    void chatUsage() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<qint64>, input);
        QFETCH(std::optional<qint64>, output);
        QFETCH(std::optional<qint64>, total);
        const Outcome outcome = parseChat(body);
        QCOMPARE(outcome.input, input);
        QCOMPARE(outcome.output, output);
        QCOMPARE(outcome.total, total);
    }

    void anthropicTotals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<qint64>>("total");
        // This protocol's rows carry no total, so the parser adds up the two counts: 12 from the
        // message inside message_start and 30 from message_delta give 42.
        QTest::newRow("input and output")
            << QByteArray(
                   R"(data: {"type":"message_start","message":{"usage":{"input_tokens":12}}})"
                   "\n"
                   R"(data: {"type":"message_delta","usage":{"output_tokens":30}})"
                   "\n")
            << std::optional<qint64>(42);
        // A missing input adds nothing to the sum and does not make the total unknown.
        QTest::newRow("output only")
            << QByteArray(R"(data: {"type":"message_delta","usage":{"output_tokens":30}})"
                          "\n")
            << std::optional<qint64>(30);
        QTest::newRow("neither") << QByteArray(R"(data: {"type":"message_stop"})"
                                               "\n")
                                 << std::optional<qint64>();
        // A zero counts as not reported, so the total is unknown rather than 0.
        QTest::newRow("zeros")
            << QByteArray(R"(data: {"type":"message_start","message":{"usage":{"input_tokens":0}}})"
                          "\n")
            << std::optional<qint64>();
    }
    void anthropicTotals() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<qint64>, total);
        QCOMPARE(parse(StreamProtocol::anthropicMessages, {body}).total, total);
    }

    // An error sent inside a 200 stream fails the call instead of passing on a cut-off answer.
    void errorsInsideTheStream_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const int chat = int(StreamProtocol::chatCompletions);
        const int messages = int(StreamProtocol::anthropicMessages);
        // The chat rows begin with this text, so that the error, where there is one, arrives after
        // part of the answer.
        const QByteArray a = chatChunk(R"("partial")");
        QTest::newRow("openai error object")
            << chat
            << a + R"(data: {"error":{"message":"The server had an error","type":"server_error"}})"
                   "\n"
            << "API error: The server had an error";
        // One event carries both an error object and the finish reason. The object's message must
        // win over the general "Unknown error" of the next row.
        QTest::newRow("openrouter error with finish_reason")
            << chat
            << a + R"(data: {"id":"gen-1","error":{"code":502,"message":"Provider returned error"},)"
                   R"("choices":[{"delta":{"content":""},"finish_reason":"error"}]})"
                   "\n"
            << "API error: Provider returned error";
        QTest::newRow("finish_reason error alone")
            << chat
            << a + R"(data: {"choices":[{"delta":{"content":""},"finish_reason":"error"}]})"
                   "\n"
            << "API error: Unknown error";
        // The error may be a plain string instead of an object; the string is then the message.
        QTest::newRow("error as text") << chat
                                       << a + R"(data: {"error":"quota exceeded"})"
                                              "\n"
                                       << "API error: quota exceeded";
        QTest::newRow("anthropic error event")
            << messages
            << QByteArray("event: error\n"
                          R"(data: {"type":"error","error":{"type":"overloaded_error",)"
                          R"("message":"Overloaded"}})"
                          "\n\n")
            << "API error: Overloaded";
        // The member is present but null, so its presence alone must not fail the call.
        QTest::newRow("null error is no error") << chat
                                                << a + R"(data: {"error":null})"
                                                       "\n"
                                                << "";
    }
    void errorsInsideTheStream() {
        QFETCH(int, protocol);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QCOMPARE(parse(static_cast<StreamProtocol>(protocol), {body}).error, error);
    }

    // The callback is handed the accumulated text itself, not a fresh copy per event.
    void callbackSeesTheSameBuffer() {
        // Only shows that the callback ran. Without it the test would pass with no call at all,
        // since sameBuffer starts as true.
        const QChar *first = nullptr;
        bool sameBuffer = true;
        // The lambda refers to the parser that is still being declared. That works because it
        // holds a reference and uses it only when called.
        CompletionStreamParser parser(StreamProtocol::chatCompletions, [&](const QString &text) {
            if (!first)
                first = text.constData();
            // Compares addresses, not contents, so an equal copy would fail.
            sameBuffer = sameBuffer && &text == &parser.text();
        });
        for (int i = 0; i < 100; ++i)
            parser.feed(chatChunk(R"("abc")"));
        QVERIFY(first);
        QVERIFY(sameBuffer);
        // 100 events of three characters each.
        QCOMPARE(parser.text().size(), 300);
    }
};

// Runs with a QCoreApplication, so no display is needed. The generated file is included below
// because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestStreamParser)
#include "tst_streamparser.moc"

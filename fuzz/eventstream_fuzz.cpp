// Feeds arbitrary bytes to the answer-stream parser whole, one byte at a time and cut into
// pieces of a size taken from the input, and once more with the whole-document decoding. All
// must agree on the text, the counts, the callbacks and the error, and none may crash.
// Input: byte 0 picks the protocol (low bit), byte 1 the piece size, the rest is the body.
#include "host/error.h"
#include "providers/completionstreamparser.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Outcome {
    QString text;
    std::optional<qint64> input;
    std::optional<qint64> output;
    std::optional<qint64> total;
    int calls = 0;
    QString lastSeen;
    QString error;

    bool operator==(const Outcome &) const = default;
};

using Decoding = quilltide::CompletionStreamParser::Decoding;

Outcome parse(quilltide::StreamProtocol protocol, QByteArrayView body, qsizetype piece,
              Decoding decoding = Decoding::fields) {
    Outcome outcome;
    quilltide::CompletionStreamParser parser(
        protocol,
        [&outcome](const QString &text) {
            ++outcome.calls;
            outcome.lastSeen = text;
        },
        decoding);
    try {
        for (qsizetype at = 0; at < body.size(); at += piece)
            parser.feed(body.sliced(at, std::min(piece, body.size() - at)));
    } catch (const quilltide::Error &error) {
        outcome.error = error.message();
    }
    outcome.text = parser.text();
    outcome.input = parser.inputTokens();
    outcome.output = parser.outputTokens();
    outcome.total = parser.totalTokens();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const auto protocol = (data[0] & 1) ? quilltide::StreamProtocol::anthropicMessages
                                        : quilltide::StreamProtocol::chatCompletions;
    const qsizetype piece = data[1] == 0 ? 1 : data[1];
    const QByteArrayView body(reinterpret_cast<const char *>(data + 2),
                              static_cast<qsizetype>(size - 2));

    const Outcome whole = parse(protocol, body, qMax<qsizetype>(body.size(), 1));
    const Outcome bytes = parse(protocol, body, 1);
    const Outcome pieces = parse(protocol, body, piece);
    const Outcome document =
        parse(protocol, body, qMax<qsizetype>(body.size(), 1), Decoding::document);
    if (!(whole == document)) {
        std::fprintf(stderr, "the two decodings disagree\n");
        std::abort();
    }
    if (!(whole == bytes) || !(whole == pieces)) {
        std::fprintf(stderr, "stream parsed differently depending on how it was cut\n");
        std::abort();
    }
    if (whole.calls > 0 && whole.lastSeen != whole.text) {
        std::fprintf(stderr, "last callback text differs from the answer\n");
        std::abort();
    }
    return 0;
}

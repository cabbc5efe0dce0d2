/*
 * Supplies provider answers as raw bytes, each with the text and token counts that a correct
 * reader should get out of them. Four are event streams and one is a single JSON body. A test
 * feeds body to the code that reads answers, then compares the outcome with the remaining fields.
 * The recordings differ mainly in where the usage figures sit and in which lines carry no text,
 * and non-ASCII characters are written as UTF-8 byte escapes.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quilltide::test {

// Answers as the providers send them, with their expected text and counts.
struct RecordedStream {
    // Points at a string literal, so it stays valid for the whole run and is not freed.
    const char *name;
    // Includes the blank lines that end each event. Cutting it at an arbitrary byte can split a
    // multi-byte character.
    QByteArray body;
    // The text pieces joined in order with nothing between them.
    QString text;
    // Here and in the next two fields, an empty value means not reported, which differs from zero.
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    // Equals input plus output wherever both are given.
    std::optional<qint64> totalTokens;
};

// OpenAI: a role chunk, text with multi-byte characters, a finish chunk, then the usage chunk
// with empty choices that stream_options.include_usage asks for.
inline RecordedStream openAiStream() {
    // The text comes from the second and third chunks; the first has empty content. The \\n in the
    // body is a JSON escape, so it becomes a real line break only after parsing. Usage is null on
    // four chunks and arrives after the finish chunk, so a reader that stops at finish_reason or
    // expects a first choice would miss 12, 30 and 42. The closing [DONE] is not JSON.
    return {"openai",
            "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"gpt-4o-mini\",\"choices\":[{\"index\":0,\"delta\":{\"role\":"
            "\"assistant\",\"content\":\"\"},\"finish_reason\":null}],\"usage\":null}\n\n"
            "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"gpt-4o-mini\",\"choices\":[{\"index\":0,\"delta\":{\"content\":"
            "\"---TITLE---\\nCaf\xC3\xA9\"},\"finish_reason\":null}],\"usage\":null}\n\n"
            "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"gpt-4o-mini\",\"choices\":[{\"index\":0,\"delta\":{\"content\":"
            "\" \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x80\"},\"finish_reason\":null}],"
            "\"usage\":null}\n\n"
            "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"gpt-4o-mini\",\"choices\":[{\"index\":0,\"delta\":{},"
            "\"finish_reason\":\"stop\"}],\"usage\":null}\n\n"
            "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"gpt-4o-mini\",\"choices\":[],\"usage\":{\"prompt_tokens\":12,"
            "\"completion_tokens\":30,\"total_tokens\":42}}\n\n"
            "data: [DONE]\n\n",
            QString::fromUtf8("---TITLE---\nCaf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9A\x80"),
            12,
            30,
            42};
}

// Anthropic: named events, a ping, text deltas, usage split over message_start and
// message_delta; lines end in CR LF.
inline RecordedStream anthropicStream() {
    // The output count of 1 in message_start is replaced, not increased, by the later 30. The
    // stream carries no total, so it has to be summed: 12 + 30 = 42, not 43. The end is marked by
    // message_stop, with no [DONE] line.
    return {"anthropic",
            "event: message_start\r\n"
            "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"type\":\"message\","
            "\"role\":\"assistant\",\"content\":[],\"model\":\"claude-haiku-4-5\",\"usage\":"
            "{\"input_tokens\":12,\"output_tokens\":1}}}\r\n\r\n"
            "event: content_block_start\r\n"
            "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":"
            "\"text\",\"text\":\"\"}}\r\n\r\n"
            "event: ping\r\n"
            "data: {\"type\": \"ping\"}\r\n\r\n"
            "event: content_block_delta\r\n"
            "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
            "\"text_delta\",\"text\":\"Hello\"}}\r\n\r\n"
            "event: content_block_delta\r\n"
            "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
            "\"text_delta\",\"text\":\" w\xC3\xB6rld \xE2\x9C\x93\"}}\r\n\r\n"
            "event: content_block_stop\r\n"
            "data: {\"type\":\"content_block_stop\",\"index\":0}\r\n\r\n"
            "event: message_delta\r\n"
            "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\","
            "\"stop_sequence\":null},\"usage\":{\"output_tokens\":30}}\r\n\r\n"
            "event: message_stop\r\n"
            "data: {\"type\":\"message_stop\"}\r\n\r\n",
            QString::fromUtf8("Hello w\xC3\xB6rld \xE2\x9C\x93"),
            12,
            30,
            42};
}

// OpenRouter: comment lines while it works, text, then a usage chunk.
inline RecordedStream openRouterStream() {
    // Lines that start with a colon are comments in the event stream format and add no text, even
    // between two pieces: "Ré" and "sumé" still join to "Résumé". The usage chunk comes after the
    // one with the stop reason and, unlike OpenAI's, still has a choice, whose content is empty.
    return {"openrouter",
            ": OPENROUTER PROCESSING\n\n"
            ": OPENROUTER PROCESSING\n\n"
            "data: {\"id\":\"gen-1\",\"provider\":\"OpenAI\",\"model\":\"openai/gpt-5-nano\","
            "\"object\":\"chat.completion.chunk\",\"created\":1,\"choices\":[{\"index\":0,"
            "\"delta\":{\"role\":\"assistant\",\"content\":\"R\xC3\xA9\"},"
            "\"finish_reason\":null}]}\n\n"
            ": OPENROUTER PROCESSING\n\n"
            "data: {\"id\":\"gen-1\",\"provider\":\"OpenAI\",\"model\":\"openai/gpt-5-nano\","
            "\"object\":\"chat.completion.chunk\",\"created\":1,\"choices\":[{\"index\":0,"
            "\"delta\":{\"role\":\"assistant\",\"content\":\"sum\xC3\xA9\"},"
            "\"finish_reason\":\"stop\"}]}\n\n"
            "data: {\"id\":\"gen-1\",\"provider\":\"OpenAI\",\"model\":\"openai/gpt-5-nano\","
            "\"object\":\"chat.completion.chunk\",\"created\":1,\"choices\":[{\"index\":0,"
            "\"delta\":{\"role\":\"assistant\",\"content\":\"\"},\"finish_reason\":null}],"
            "\"usage\":{\"prompt_tokens\":7,\"completion_tokens\":5,\"total_tokens\":12}}\n\n"
            "data: [DONE]\n\n",
            QString::fromUtf8("R\xC3\xA9sum\xC3\xA9"),
            7,
            5,
            12};
}

// Groq: usage only under x_groq on the last chunk.
inline RecordedStream groqStream() {
    // The first chunk has x_groq too, but with just an id, so finding that key does not mean usage
    // is there. The last chunk has an empty delta and gives 20 + 4 = 24.
    return {"groq",
            "data: {\"id\":\"chatcmpl-g\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"llama-3.1-8b-instant\",\"choices\":[{\"index\":0,\"delta\":{\"role\":"
            "\"assistant\",\"content\":\"Hi\"},\"finish_reason\":null}],"
            "\"x_groq\":{\"id\":\"req_1\"}}\n\n"
            "data: {\"id\":\"chatcmpl-g\",\"object\":\"chat.completion.chunk\",\"created\":1,"
            "\"model\":\"llama-3.1-8b-instant\",\"choices\":[{\"index\":0,\"delta\":{},"
            "\"finish_reason\":\"stop\"}],\"x_groq\":{\"id\":\"req_1\",\"usage\":"
            "{\"prompt_tokens\":20,\"completion_tokens\":4,\"total_tokens\":24}}}\n\n"
            "data: [DONE]\n\n",
            QStringLiteral("Hi"),
            20,
            4,
            24};
}

// Ollama's non-streamed answer; a completion count of 0 counts as not reported.
inline RecordedStream ollamaBody() {
    // One JSON object without data: lines, and the text is under message rather than delta. The
    // total of 26 is kept as sent, although the output count is expected to be empty.
    return {"ollama",
            "{\"id\":\"chatcmpl-5\",\"object\":\"chat.completion\",\"created\":1,\"model\":"
            "\"llama3.2\",\"system_fingerprint\":\"fp_ollama\",\"choices\":[{\"index\":0,"
            "\"message\":{\"role\":\"assistant\",\"content\":\"Ol\xC3\xA1 mundo\"},"
            "\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":26,"
            "\"completion_tokens\":0,\"total_tokens\":26}}",
            QString::fromUtf8("Ol\xC3\xA1 mundo"),
            26,
            std::nullopt,
            26};
}

} // namespace quilltide::test

#pragma once

#include "providers/completiontypes.h"
#include "providers/eventstreamdecoder.h"

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quilltide {

// The two streamed answer formats: chat-completion chunks (OpenAI, Groq, OpenRouter, Vercel)
// and Anthropic's message events.
enum class StreamProtocol { chatCompletions, anthropicMessages };

// Turns the body of a streamed answer into its text and token counts as the bytes arrive.
// Unparsable events are skipped; an error the provider reports inside the stream fails.
class CompletionStreamParser final {
public:
    // How each event's JSON is read. `fields` keeps only the members the answer needs and is
    // what the client uses; `document` builds the whole tree per event, several times slower,
    // and is kept as the reference the fuzz target holds `fields` to.
    enum class Decoding { fields, document };

    CompletionStreamParser(StreamProtocol protocol, CompletionTextCallback onText,
                           Decoding decoding = Decoding::fields);
    ~CompletionStreamParser();
    CompletionStreamParser(const CompletionStreamParser &) = delete;
    CompletionStreamParser &operator=(const CompletionStreamParser &) = delete;

    // Consumes the next piece of the body, calling the text callback once per event that
    // added text. Throws Error("API error: <message>") when the provider sends an error.
    void feed(QByteArrayView chunk);

    const QString &text() const { return m_text; }
    // True once the stream's end marker arrived: a finish reason or "[DONE]" for chat
    // completions, "message_stop" for Anthropic. A body that ends before it was cut off.
    bool complete() const { return m_complete; }
    std::optional<qint64> inputTokens() const { return m_inputTokens; }
    std::optional<qint64> outputTokens() const { return m_outputTokens; }
    // The reported total, or for Anthropic input + output when that is above zero.
    std::optional<qint64> totalTokens() const;

private:
    class EventFields;

    void handlePayload(QByteArrayView payload);
    void handleFields(QByteArrayView payload);
    void handleDocument(QByteArrayView payload);
    void handleChatEvent(const nlohmann::json &event);
    void handleAnthropicEvent(const nlohmann::json &event);
    void appendText(const nlohmann::json &piece);
    void appendText(const std::string &utf8);

    StreamProtocol m_protocol;
    CompletionTextCallback m_onText;
    Decoding m_decoding;
    std::unique_ptr<EventFields> m_fields;
    EventStreamDecoder m_decoder;
    QString m_text;
    std::optional<qint64> m_inputTokens;
    std::optional<qint64> m_outputTokens;
    std::optional<qint64> m_totalTokens;
    bool m_complete = false;
};

} // namespace quilltide

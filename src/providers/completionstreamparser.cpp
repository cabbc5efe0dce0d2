/*
 * Reads a streamed AI answer event by event and gathers its text, token counts and end marker.
 * Bytes pass from feed() through the event decoder to handlePayload(), which either fills a fixed
 * set of slots with a SAX pass or builds a whole JSON tree. The slot route falls back to the tree
 * route when an event carries an error, so the two must treat every event alike. Text, counts and
 * the complete flag build up across events, while the slots are reset for each one. A provider
 * error leaves as an exception through feed().
 */
#include "providers/completionstreamparser.h"

#include "host/error.h"
#include "model/boundedjson.h"
#include "model/tokencount.h"
#include "providers/errorbody.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <vector>

namespace quilltide {

namespace {

using Json = nlohmann::json;

// The result points into object, so it must not outlive that tree. A value that is not an object
// simply has no members.
const Json *member(const Json &object, const char *name) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

const Json *objectMember(const Json &object, const char *name) {
    const Json *value = member(object, name);
    return value && value->is_object() ? value : nullptr;
}

// 0, negative counts and counts no call can have count as not reported.
std::optional<qint64> countFromReal(double real) {
    // The range is checked before the cast, because converting a NaN or an oversized double to an
    // integer is undefined. Fractions are cut off: 12.7 counts as 12.
    if (!std::isfinite(real) || real < 1 || real > double(TokenCount::kMax))
        return std::nullopt;
    return TokenCount::plausible(static_cast<qint64>(real));
}

std::optional<qint64> countFromInteger(qint64 count) {
    return TokenCount::plausible(count);
}

std::optional<qint64> countFromUnsigned(quint64 count) {
    // Compared while still unsigned; a value above the signed range would otherwise turn negative
    // in the cast.
    if (count > quint64(TokenCount::kMax))
        return std::nullopt;
    return TokenCount::plausible(static_cast<qint64>(count));
}

// A reported count; 0 and anything that is not a number count as not reported.
std::optional<qint64> tokenCount(const Json &usage, const char *name) {
    const Json *value = member(usage, name);
    if (!value)
        return std::nullopt;
    // Unsigned has to be tested first, since is_number_integer() is also true for unsigned values
    // and get<qint64>() could then wrap a huge one.
    if (value->is_number_unsigned())
        return countFromUnsigned(value->get<quint64>());
    if (value->is_number_integer())
        return countFromInteger(value->get<qint64>());
    if (value->is_number_float())
        return countFromReal(value->get<double>());
    return std::nullopt;
}

// An event without a usable count leaves the slot alone, so a later event that omits usage does
// not erase what an earlier one reported.
void takeCount(std::optional<qint64> &slot, const Json &usage, const char *name) {
    if (const auto count = tokenCount(usage, name))
        slot = count;
}

// Follows JavaScript's idea of truth: null, false, "" and 0 are false, while empty objects and
// arrays are true. So "error": {} fails the call but "error": false does not.
bool isTruthy(const Json &value) {
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return !value.get_ref<const std::string &>().empty();
    if (value.is_number())
        return value.get<double>() != 0;
    return true;
}

// Tries a non-empty "message" first, then the error itself as a string, then its JSON text.
// {"code":500} is therefore shown as it stands, while a missing error, a number or a boolean
// becomes "Unknown error".
QString errorMessage(const Json *error) {
    if (error) {
        if (const Json *message = member(*error, "message");
            message && message->is_string() && !message->get_ref<const std::string &>().empty())
            return QString::fromStdString(message->get<std::string>());
        if (error->is_string())
            return QString::fromStdString(error->get<std::string>());
        if (error->is_object() || error->is_array())
            return QString::fromStdString(error->dump());
    }
    return QStringLiteral("Unknown error");
}

[[noreturn]] void failWith(const Json *error) {
    throw Error(QStringLiteral("API error: ") + ErrorBody::shown(errorMessage(error)));
}

// A stream decoder would have replaced malformed UTF-8 with U+FFFD; do the same before
// giving up on an event, so one bad byte in a string does not lose the whole piece.
std::optional<QByteArray> repairedUtf8(QByteArrayView payload) {
    QByteArray repaired = QString::fromUtf8(payload).toUtf8();
    // Nothing was malformed, so a second parse of the same bytes would fail the same way; the
    // caller can give up at once.
    if (repaired == payload)
        return std::nullopt;
    return repaired;
}

std::string_view viewOf(QByteArrayView bytes) {
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

// Null when the payload is not JSON, even once repaired, or nests too deep.
Json parseDocument(QByteArrayView payload) {
    if (auto event = BoundedJson::parse(viewOf(payload)))
        return std::move(*event);
    if (const auto repaired = repairedUtf8(payload))
        if (auto event = BoundedJson::parse(viewOf(*repaired)))
            return std::move(*event);
    // A null value is no object, which is how handleDocument() knows to skip the event.
    return Json();
}

// Names of the members the client reads; everything else is `other`.
enum class Segment : std::uint8_t {
    other,
    choices,
    delta,
    content,
    finishReason,
    usage,
    promptTokens,
    completionTokens,
    totalTokens,
    xGroq,
    type,
    text,
    message,
    inputTokens,
    outputTokens,
    error,
    firstElement,
    laterElement,
};

// Switching on the length first leaves at most three comparisons per key. A new name must go under
// the case of its exact length, or it will never be recognised.
Segment segmentOf(const std::string &key) {
    switch (key.size()) {
    case 4:
        return key == "type" ? Segment::type : key == "text" ? Segment::text : Segment::other;
    case 5:
        return key == "delta"   ? Segment::delta
               : key == "usage" ? Segment::usage
               : key == "error" ? Segment::error
                                : Segment::other;
    case 6:
        return key == "x_groq" ? Segment::xGroq : Segment::other;
    case 7:
        return key == "choices"   ? Segment::choices
               : key == "content" ? Segment::content
               : key == "message" ? Segment::message
                                  : Segment::other;
    case 12:
        return key == "total_tokens"   ? Segment::totalTokens
               : key == "input_tokens" ? Segment::inputTokens
                                       : Segment::other;
    case 13:
        return key == "prompt_tokens"   ? Segment::promptTokens
               : key == "finish_reason" ? Segment::finishReason
               : key == "output_tokens" ? Segment::outputTokens
                                        : Segment::other;
    case 17:
        return key == "completion_tokens" ? Segment::completionTokens : Segment::other;
    default:
        return Segment::other;
    }
}

} // namespace

// Collects, for one event, the values at the member paths the client reads, with JSON's
// rule that a repeated member replaces the earlier one.
class CompletionStreamParser::EventFields final : public nlohmann::json_sax<Json> {
public:
    // `none` means the member was absent, which the usage and error checks group with an explicit
    // null but keep apart from all other kinds.
    enum class Kind : std::uint8_t { none, null, boolean, number, string, object, array, binary };

    // Only the first `length` entries of path count. `count` is set just for a number that is a
    // plausible token count, and `text` just for a string.
    struct Slot {
        std::array<Segment, 4> path{};
        std::size_t length = 0;
        Kind kind = Kind::none;
        std::string text;
        std::optional<qint64> count;
    };

    // Slot indexes of the chat-completions protocol.
    enum ChatSlot {
        // These values index m_slots, so the order must match the list in the constructor. Each
        // completion and total slot must also directly follow its prompt slot, because
        // handleFields() reaches them as first + 1 and first + 2.
        chatError,
        chatContent,
        chatFinish,
        chatUsage,
        chatPrompt,
        chatCompletion,
        chatTotal,
        groqPrompt,
        groqCompletion,
        groqTotal
    };
    // Slot indexes of Anthropic's protocol.
    enum AnthropicSlot { anthropicType, anthropicText, anthropicInput, anthropicOutput };

    // The slots are laid out once per parser; later events only reset their contents, which lets
    // the strings reuse their memory.
    explicit EventFields(StreamProtocol protocol) {
        if (protocol == StreamProtocol::chatCompletions) {
            m_slots = {
                slot({Segment::error}),
                slot({Segment::choices, Segment::firstElement, Segment::delta, Segment::content}),
                slot({Segment::choices, Segment::firstElement, Segment::finishReason}),
                slot({Segment::usage}),
                slot({Segment::usage, Segment::promptTokens}),
                slot({Segment::usage, Segment::completionTokens}),
                slot({Segment::usage, Segment::totalTokens}),
                slot({Segment::xGroq, Segment::usage, Segment::promptTokens}),
                slot({Segment::xGroq, Segment::usage, Segment::completionTokens}),
                slot({Segment::xGroq, Segment::usage, Segment::totalTokens})};
        } else {
            m_slots = {slot({Segment::type}), slot({Segment::delta, Segment::text}),
                       slot({Segment::message, Segment::usage, Segment::inputTokens}),
                       slot({Segment::usage, Segment::outputTokens})};
        }
        // Enough for the nesting of ordinary events, so the stacks rarely have to grow.
        m_containers.reserve(8);
        m_path.reserve(8);
    }

    // False when the payload is not valid JSON.
    bool read(QByteArrayView payload) {
        reset();
        // On false the slots may hold values from the part read before the failure, so the caller
        // must not use them.
        return Json::sax_parse(payload.begin(), payload.end(), this);
    }

    bool rootIsObject() const { return m_rootIsObject; }
    const Slot &at(int index) const { return m_slots[static_cast<std::size_t>(index)]; }

    bool null() override { return value(Kind::null); }
    // The value itself is dropped. Where it matters, as in "error": false, the event is read again
    // as a document.
    bool boolean(bool) override { return value(Kind::boolean); }
    bool number_integer(number_integer_t number) override {
        return value(Kind::number, countFromInteger(number));
    }
    bool number_unsigned(number_unsigned_t number) override {
        return value(Kind::number, countFromUnsigned(number));
    }
    bool number_float(number_float_t number, const string_t &) override {
        return value(Kind::number, countFromReal(number));
    }
    bool string(string_t &text) override { return value(Kind::string, std::nullopt, &text); }
    bool binary(binary_t &) override { return value(Kind::binary); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t &name) override {
        // The last path entry stands for the current member of the innermost container, so each
        // key overwrites the one before it.
        m_path.back() = segmentOf(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &) override {
        // Stops the parse without an exception, and read() then returns false.
        return false;
    }

private:
    struct Container {
        bool array = false;
        std::size_t index = 0;
    };

    static Slot slot(std::initializer_list<Segment> path) {
        Slot made;
        // A path may have at most four segments, the size of the array; a longer one would write
        // past its end.
        std::copy(path.begin(), path.end(), made.path.begin());
        made.length = path.size();
        return made;
    }

    void reset() {
        // A parse that stopped early leaves open containers behind, so the stacks are emptied here
        // as well as the slots.
        m_containers.clear();
        m_path.clear();
        m_rootIsObject = false;
        for (Slot &each : m_slots) {
            each.kind = Kind::none;
            each.text.clear();
            each.count.reset();
        }
    }

    // A value begins at the current path: it replaces whatever an earlier member of the same
    // name held, below it included.
    void assign(Kind kind, std::optional<qint64> count, string_t *text) {
        // Array elements have no key, so their path entry comes from the position. Only the first
        // element is told apart, as only choices[0] is read.
        if (m_containers.back().array)
            m_path.back() =
                m_containers.back().index == 0 ? Segment::firstElement : Segment::laterElement;
        const std::size_t depth = m_path.size();
        // No slot path starts with `other`, so the whole subtree can skip the search.
        if (m_path.front() == Segment::other)
            return;
        for (Slot &each : m_slots) {
            // Matches the slot at this path and those below it. With
            // {"usage":{"prompt_tokens":5},"usage":null}, the second "usage" clears the prompt
            // count as well as setting its own slot to null, just as the tree would have lost the
            // whole first object.
            if (each.length < depth || !std::equal(m_path.begin(), m_path.end(), each.path.begin()))
                continue;
            each.kind = Kind::none;
            each.count.reset();
            each.text.clear();
            // A slot below this path is only cleared; its own member, if there is one, fills it
            // later.
            if (each.length != depth)
                continue;
            each.kind = kind;
            each.count = count;
            if (text)
                each.text = *text;
        }
    }

    // Runs once an element is finished, so index is the position of the next one. Inside an object
    // it does nothing.
    void advance() {
        if (!m_containers.empty() && m_containers.back().array)
            ++m_containers.back().index;
    }

    bool value(Kind kind, std::optional<qint64> count = std::nullopt, string_t *text = nullptr) {
        if (m_containers.empty())
            return true; // a bare scalar: not an object, so no event
        assign(kind, count, text);
        advance();
        return true;
    }

    bool open(bool array) {
        // The parser itself does not recurse, but no event of ours nests anywhere near this.
        if (m_containers.size() >= static_cast<std::size_t>(BoundedJson::kMaxDepth))
            return false;
        // The root has no member path, so only its type is noted. Any other container is assigned
        // to its parent's path, which must happen before the push adds a level.
        if (m_containers.empty()) {
            m_rootIsObject = !array;
        } else {
            assign(array ? Kind::array : Kind::object, std::nullopt, nullptr);
        }
        m_containers.push_back({array, 0});
        // A container below an irrelevant member stays irrelevant: its path starts with other.
        m_path.push_back(Segment::other);
        return true;
    }

    bool close() {
        // Popped first, so that advance() moves the parent's index and not that of the container
        // just closed.
        m_containers.pop_back();
        m_path.pop_back();
        advance();
        return true;
    }

    std::vector<Slot> m_slots;
    std::vector<Container> m_containers;
    std::vector<Segment> m_path;
    bool m_rootIsObject = false;
};

// onText may be empty; the text is then only collected.
CompletionStreamParser::CompletionStreamParser(StreamProtocol protocol,
                                               CompletionTextCallback onText, Decoding decoding)
    : m_protocol(protocol)
    , m_onText(std::move(onText))
    , m_decoding(decoding)
    , m_fields(std::make_unique<EventFields>(protocol)) {}

// Defined here because unique_ptr needs the complete EventFields type to delete it.
CompletionStreamParser::~CompletionStreamParser() = default;

void CompletionStreamParser::feed(QByteArrayView chunk) {
    m_decoder.feed(chunk, [this](QByteArrayView payload) { handlePayload(payload); });
}

// Input 12 and output 30 give 42, and one missing count is taken as 0. With neither reported the
// result is empty rather than 0.
std::optional<qint64> CompletionStreamParser::totalTokens() const {
    if (m_protocol == StreamProtocol::chatCompletions)
        return m_totalTokens;
    const qint64 sum = m_inputTokens.value_or(0) + m_outputTokens.value_or(0);
    return sum > 0 ? std::optional<qint64>(sum) : std::nullopt;
}

void CompletionStreamParser::handlePayload(QByteArrayView payload) {
    // The marker is not JSON, so it has to be caught before either reader sees it.
    if (payload == "[DONE]") {
        m_complete = true;
        return;
    }
    if (m_decoding == Decoding::document) {
        handleDocument(payload);
        return;
    }
    if (m_fields->read(payload)) {
        handleFields(payload);
        return;
    }
    // The repaired copy is passed on, not the original, because handleFields() may parse its
    // payload again as a document. If the repair does not help either, the event is dropped.
    if (const auto repaired = repairedUtf8(payload); repaired && m_fields->read(*repaired))
        handleFields(*repaired);
}

// Mirrors handleChatEvent() and handleAnthropicEvent() on the slots instead of a tree. A change to
// what an event means has to be made in both places.
void CompletionStreamParser::handleFields(QByteArrayView payload) {
    using Kind = EventFields::Kind;
    const EventFields &fields = *m_fields;
    if (!fields.rootIsObject())
        return;
    const auto isText = [](const EventFields::Slot &slot) {
        return slot.kind == Kind::string;
    };
    const auto appendSlot = [&](const EventFields::Slot &slot) {
        if (isText(slot))
            appendText(slot.text);
    };

    if (m_protocol == StreamProtocol::anthropicMessages) {
        // The type decides which slot is looked at; an event without a string type, or with one
        // not listed here, changes nothing.
        const auto &type = fields.at(EventFields::anthropicType);
        if (!isText(type))
            return;
        if (type.text == "content_block_delta") {
            appendSlot(fields.at(EventFields::anthropicText));
        } else if (type.text == "message_start") {
            if (const auto count = fields.at(EventFields::anthropicInput).count)
                m_inputTokens = count;
        } else if (type.text == "message_delta") {
            // A later count replaces the earlier one and is not added to it.
            if (const auto count = fields.at(EventFields::anthropicOutput).count)
                m_outputTokens = count;
        } else if (type.text == "message_stop") {
            m_complete = true;
        } else if (type.text == "error") {
            // Rare, and its message may sit anywhere in the error: read the whole event.
            handleDocument(payload);
        }
        return;
    }

    const auto errorKind = fields.at(EventFields::chatError).kind;
    // Any value but null goes to the document reader, which decides whether it counts as an error.
    // A harmless one such as "" is then handled there in full, so returning here keeps its text
    // from being appended twice.
    if (errorKind != Kind::none && errorKind != Kind::null) {
        handleDocument(payload);
        return;
    }
    // Text comes before the finish reason, so a last event that carries both does not lose its
    // piece.
    appendSlot(fields.at(EventFields::chatContent));
    if (const auto &finish = fields.at(EventFields::chatFinish); isText(finish)) {
        if (finish.text == "error")
            failWith(nullptr);
        // An empty reason does not mark the end, so a stream that stops after it still counts as
        // cut off.
        if (!finish.text.empty())
            m_complete = true;
    }

    // An own usage object wins, and x_groq is consulted only when usage is absent or null. Usage
    // of another kind, such as a number, leaves first at -1 and no count is taken.
    const Kind usageKind = fields.at(EventFields::chatUsage).kind;
    int first = -1;
    if (usageKind == Kind::object)
        first = EventFields::chatPrompt;
    else if (usageKind == Kind::none || usageKind == Kind::null)
        first = EventFields::groqPrompt;
    if (first >= 0) {
        if (const auto count = fields.at(first).count)
            m_inputTokens = count;
        // The offsets follow the slot order: from groqPrompt at 7, completion is 8 and total is 9.
        if (const auto count = fields.at(first + 1).count)
            m_outputTokens = count;
        if (const auto count = fields.at(first + 2).count)
            m_totalTokens = count;
    }
}

// Serves both as the `document` decoding and as the fallback for events with an error. Parsing
// starts over from the bytes, so the slots are not used.
void CompletionStreamParser::handleDocument(QByteArrayView payload) {
    const Json event = parseDocument(payload);
    if (!event.is_object())
        return;
    if (m_protocol == StreamProtocol::chatCompletions)
        handleChatEvent(event);
    else
        handleAnthropicEvent(event);
}

void CompletionStreamParser::handleChatEvent(const Json &event) {
    // Errors after the status line arrive as an ordinary event; ending quietly would pass a
    // cut-off answer on as a complete one.
    if (const Json *error = member(event, "error"); error && isTruthy(*error))
        failWith(error);

    const Json *choices = member(event, "choices");
    // Only the first choice is read; text in further ones is ignored.
    if (choices && choices->is_array() && !choices->empty()) {
        const Json &first = choices->front();
        if (const Json *delta = objectMember(first, "delta"))
            if (const Json *piece = member(*delta, "content"))
                appendText(*piece);
        if (const Json *reason = member(first, "finish_reason"); reason && reason->is_string()) {
            const std::string &name = reason->get_ref<const std::string &>();
            if (name == "error")
                failWith(nullptr);
            if (!name.empty())
                m_complete = true;
        }
    }

    // Groq reports usage under x_groq; the two are alternatives, never summed.
    const Json *reported = member(event, "usage");
    const Json *counts = reported && reported->is_object() ? reported : nullptr;
    // A usage member of some other type blocks the x_groq lookup, exactly as in handleFields().
    if (!reported || reported->is_null()) {
        if (const Json *groq = objectMember(event, "x_groq"))
            counts = objectMember(*groq, "usage");
    }
    if (counts) {
        takeCount(m_inputTokens, *counts, "prompt_tokens");
        takeCount(m_outputTokens, *counts, "completion_tokens");
        takeCount(m_totalTokens, *counts, "total_tokens");
    }
}

void CompletionStreamParser::handleAnthropicEvent(const Json &event) {
    const Json *kind = member(event, "type");
    if (!kind || !kind->is_string())
        return;
    const std::string &name = kind->get_ref<const std::string &>();
    if (name == "content_block_delta") {
        // A delta without a "text" member adds nothing and is no error.
        if (const Json *piece = objectMember(event, "delta"))
            if (const Json *words = member(*piece, "text"))
                appendText(*words);
    } else if (name == "message_start") {
        if (const Json *started = objectMember(event, "message"))
            if (const Json *counts = objectMember(*started, "usage"))
                takeCount(m_inputTokens, *counts, "input_tokens");
    } else if (name == "message_delta") {
        if (const Json *counts = objectMember(event, "usage"))
            takeCount(m_outputTokens, *counts, "output_tokens");
    } else if (name == "message_stop") {
        m_complete = true;
    } else if (name == "error") {
        // member() gives null when the event has no "error", and the message is then "Unknown
        // error".
        failWith(member(event, "error"));
    }
}

// A null or otherwise non-string piece is passed over, as the slot reader does.
void CompletionStreamParser::appendText(const Json &piece) {
    if (piece.is_string())
        appendText(piece.get_ref<const std::string &>());
}

void CompletionStreamParser::appendText(const std::string &utf8) {
    // An empty piece must not trigger the callback, which is meant for events that added text.
    if (utf8.empty())
        return;
    m_text.append(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    // The callback gets the whole text so far, not the new piece: "Hel" then "lo" reports "Hel"
    // and "Hello".
    if (m_onText)
        m_onText(m_text);
}

} // namespace quilltide

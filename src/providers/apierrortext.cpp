/*
 * Splits a failed call's message into status and body, then searches the body for a readable
 * sentence. A body that is not a JSON object still parses, just with an empty providerMessage.
 */
#include "providers/apierrortext.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using Json = nlohmann::json;

// A member that is missing, not a string or only whitespace gives "", which makes the caller try
// its next candidate.
QString textAt(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

QString providerSentence(const QString &body) {
    // With exceptions off, invalid JSON yields a discarded value, which is no object.
    const Json json = Json::parse(body.toStdString(), nullptr, false);
    if (!json.is_object())
        return {};
    // OpenAI, Anthropic, Groq and OpenRouter nest it under "error"; others say it plainly.
    if (const auto error = json.find("error"); error != json.end() && error->is_object()) {
        if (QString text = textAt(*error, "message"); !text.isEmpty())
            return text;
    }
    // "error" appears again for bodies such as {"error":"bad key"}, where it is a plain string.
    for (const char *key : {"message", "error", "detail"}) {
        if (QString text = textAt(json, key); !text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

std::optional<ApiErrorText> ApiErrorText::parse(const QString &message) {
    // The dot must match newlines too, or a body of several lines would not be recognised.
    static const QRegularExpression form(QStringLiteral("^API error: (\\d{3}) - (.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    ApiErrorText text;
    text.status = match.captured(1).toInt();
    text.body = match.captured(2);
    text.providerMessage = providerSentence(text.body);
    return text;
}

} // namespace quilltide

#pragma once

#include <QString>

#include <optional>

namespace quilltide {

// A failed call's message ("API error: 401 - <body>") read back, so the error dialog can say
// what happened in words and keep the raw body for whoever wants it.
struct ApiErrorText {
    int status = 0;
    QString body;
    // The provider's own sentence from a JSON body (error.message, message, error or detail);
    // "" when the body has none.
    QString providerMessage;

    // nullopt for a message of another form (a network failure, a cancelled call).
    static std::optional<ApiErrorText> parse(const QString &message);
};

} // namespace quilltide

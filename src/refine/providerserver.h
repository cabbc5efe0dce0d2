#pragma once

#include "providers/completiontypes.h"

#include <QString>

namespace quilltide {

// The server an AI call goes to, in the form a failure message may name it: scheme, host and
// port of the endpoint base, without path, query or user information, so a key written into
// a configured URL is never shown.
class ProviderServer final {
public:
    // "" when the configured base is not a usable URL.
    static QString of(const CompletionOptions &options);
    // `message` followed by " (<server>)", unless the server is unknown or already named.
    static QString annotate(const QString &message, const CompletionOptions &options);
};

} // namespace quilltide

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quilltide {

// Decides which URLs the URL opener may hand to the system's default handler.
class UrlSchemePolicy final {
public:
    // nullopt when the URL may be opened, otherwise the message to fail with.
    static std::optional<QString> refusal(const QUrl &url);
};

} // namespace quilltide

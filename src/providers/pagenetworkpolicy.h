#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quilltide {

// The addresses the application layer may reach with its own network access, used only when
// the host's HTTP service is unavailable: the vendor API hosts, subdomains of vercel.app and
// amazonaws.com over HTTPS, and loopback and private-network hosts over HTTP or HTTPS on any
// port.
class PageNetworkPolicy final {
public:
    // nullopt when the URL may be requested, otherwise the message to fail with.
    std::optional<QString> refusal(const QUrl &url) const;
    bool allows(const QUrl &url) const { return !refusal(url); }
};

} // namespace quilltide

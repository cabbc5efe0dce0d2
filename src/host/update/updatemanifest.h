#pragma once

#include "host/update/semanticversion.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace quilltide {

// The release host's latest.json, reduced to what this build needs: the version, its notes
// and date, and the archive and signature for one platform ("linux-x86_64").
class UpdateManifest final {
public:
    // Throws Error when the document is not a manifest or has no entry for the platform.
    static UpdateManifest parse(const QByteArray &json, const QString &platform);

    const SemanticVersion &version() const { return m_version; }
    const std::optional<QString> &notes() const { return m_notes; }
    const std::optional<QString> &publishedAt() const { return m_publishedAt; }
    const QUrl &url() const { return m_url; }
    // The Base64 text of the archive's .minisig file.
    const QString &signature() const { return m_signature; }

private:
    SemanticVersion m_version;
    std::optional<QString> m_notes;
    std::optional<QString> m_publishedAt;
    QUrl m_url;
    QString m_signature;
};

} // namespace quilltide

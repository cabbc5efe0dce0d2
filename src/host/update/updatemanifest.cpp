/*
 * Turns the bytes of a JSON manifest into an UpdateManifest, or throws Error at the first required
 * part that is missing or malformed. Version, notes and date are read from the top level. The
 * address and signature come from the platform's entry when there is a "platforms" object, and
 * from the top level otherwise. optionalText tells absent members from wrongly typed ones, and
 * requiredText builds on it to refuse empty text too.
 */
#include "host/update/updatemanifest.h"

#include "host/error.h"

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using Json = nlohmann::json;

std::optional<QString> optionalText(const Json &object, const char *name) {
    const auto member = object.find(name);
    // A JSON null counts as absent: "notes": null gives nullopt, while "notes": 5 throws.
    if (member == object.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        throw Error(
            QStringLiteral("The update manifest's \"%1\" is not text").arg(QLatin1String(name)));
    return QString::fromStdString(member->get<std::string>());
}

QString requiredText(const Json &object, const char *name, const QString &where) {
    std::optional<QString> text = optionalText(object, name);
    if (!text || text->isEmpty())
        throw Error(
            QStringLiteral("The update manifest has no \"%1\"%2").arg(QLatin1String(name), where));
    return *text;
}

} // namespace

UpdateManifest UpdateManifest::parse(const QByteArray &json, const QString &platform) {
    // With exceptions turned off, bad syntax gives a discarded value, which ends in the same Error
    // as a non-object such as [].
    const Json document = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw Error(QStringLiteral("The update manifest is not a JSON object"));

    UpdateManifest manifest;
    // "name" is consulted only when "version" is absent or null; a "version" that does not parse
    // is an error, not a reason to fall back.
    std::optional<QString> versionText = optionalText(document, "version");
    if (!versionText)
        versionText = optionalText(document, "name");
    if (!versionText)
        throw Error(QStringLiteral("The update manifest has no version"));
    const std::optional<SemanticVersion> version = SemanticVersion::parse(*versionText);
    if (!version)
        throw Error(QStringLiteral("The update manifest's version \"%1\" is not a semantic version")
                        .arg(*versionText));
    manifest.m_version = *version;
    manifest.m_notes = optionalText(document, "notes");
    manifest.m_publishedAt = optionalText(document, "pub_date");

    // Points into document, so it must not outlive it. The suffix in where stays empty unless a
    // platform's entry is used.
    const Json *entry = &document;
    QString where;
    const auto platforms = document.find("platforms");
    if (platforms != document.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            throw Error(QStringLiteral("The update manifest's \"platforms\" is not an object"));
        const auto member = platforms->find(platform.toStdString());
        if (member == platforms->end() || !member->is_object())
            throw Error(QStringLiteral("The update manifest has no entry for %1").arg(platform));
        entry = &*member;
        where = QStringLiteral(" for %1").arg(platform);
    }
    // StrictMode leaves a malformed address invalid instead of repairing it, so the check below
    // can refuse it.
    manifest.m_url = QUrl(requiredText(*entry, "url", where), QUrl::StrictMode);
    manifest.m_signature = requiredText(*entry, "signature", where);
    if (!manifest.m_url.isValid() || manifest.m_url.scheme() != QLatin1String("https"))
        throw Error(QStringLiteral("The update's address is not an HTTPS URL"));
    return manifest;
}

} // namespace quilltide

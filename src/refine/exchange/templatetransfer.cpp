/*
 * Turns templates into a versioned JSON document and back, then fits the parsed ones to a list
 * that exists already. toJson and fromJson share the format name, the version and the member
 * names, so a change to one needs the other. fromJson leaves name clashes alone; prepareImport
 * settles them and resets id, default flag and category. None of the three keeps state.
 */
#include "refine/exchange/templatetransfer.h"

#include "host/error.h"
#include "model/recordsjson.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

} // namespace

QByteArray TemplateTransfer::toJson(const QList<SystemPrompt> &templates) {
    json list = json::array();
    for (const SystemPrompt &prompt : templates) {
        if (prompt.isDefault)
            continue;
        json entry = {{"name", prompt.name.toStdString()},
                      {"content", prompt.content.toStdString()}};
        // An unset description is left out instead of written as empty, so it is still unset after
        // fromJson.
        if (prompt.description)
            entry["description"] = prompt.description->toStdString();
        list.push_back(std::move(entry));
    }
    const json document = {
        {"format", kFormatName}, {"formatVersion", kFormatVersion}, {"templates", list}};
    // With the replace handler, invalid UTF-8 in a template becomes a replacement character; the
    // default handler would throw.
    return QByteArray::fromStdString(document.dump(2, ' ', false, json::error_handler_t::replace) +
                                     "\n");
}

QList<SystemPrompt> TemplateTransfer::fromJson(const QByteArray &bytes) {
    // Exceptions are off here, so broken JSON comes back as a discarded value. The object test has
    // to come before the value() calls, which throw on anything but an object.
    const json document =
        json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object() ||
        document.value("format", json()) != kFormatName ||
        !document.value("templates", json()).is_array())
        throw Error(QStringLiteral("This is not a Quilltide template file"));
    // A missing version reads as null and is refused like a later one. With kFormatVersion at 1, a
    // file saying 1 passes and one saying 2 does not.
    const json version = document.value("formatVersion", json());
    if (!version.is_number_integer() || version.get<qint64>() > kFormatVersion)
        throw Error(QStringLiteral("The template file was made by a newer Quilltide: update "
                                   "Quilltide to import it"));
    QList<SystemPrompt> templates;
    for (const json &entry : document["templates"]) {
        if (!entry.is_object() || !entry.value("name", json()).is_string() ||
            !entry.value("content", json()).is_string())
            throw Error(QStringLiteral("A template in the file has no name or content"));
        SystemPrompt prompt;
        prompt.name = QString::fromStdString(entry["name"].get<std::string>()).trimmed();
        prompt.content = QString::fromStdString(entry["content"].get<std::string>()).trimmed();
        if (entry.value("description", json()).is_string())
            prompt.description = QString::fromStdString(entry["description"].get<std::string>());
        // Tested after trimming, so a name of blanks alone counts as missing. One such entry
        // refuses the whole file.
        if (prompt.name.isEmpty() || prompt.content.isEmpty())
            throw Error(QStringLiteral("A template in the file has no name or content"));
        templates.append(prompt);
    }
    return templates;
}

QList<SystemPrompt> TemplateTransfer::prepareImport(const QList<SystemPrompt> &incoming,
                                                    const QList<SystemPrompt> &existing) {
    QSet<QString> taken;
    for (const SystemPrompt &prompt : existing)
        taken.insert(prompt.name.toCaseFolded());
    QList<SystemPrompt> prepared;
    for (SystemPrompt prompt : incoming) {
        const QString base = prompt.name;
        // Counts up from the unchanged base, so suffixes don't pile up: with "Email" and "Email
        // (2)" taken, "email" becomes "email (3)". Case is folded for the comparison only.
        for (int n = 2; taken.contains(prompt.name.toCaseFolded()); ++n)
            prompt.name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        // Makes a later incoming template of the same name take the next number.
        taken.insert(prompt.name.toCaseFolded());
        prompt.id.clear();
        prompt.isDefault = false;
        prompt.category = QStringLiteral("user");
        prepared.append(prompt);
    }
    return prepared;
}

} // namespace quilltide

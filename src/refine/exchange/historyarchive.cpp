/*
 * Converts the whole history to and from a single JSON document. Writing puts a format name and
 * version in front of the folder, tag and chat lists; reading checks these two before it looks at
 * any record, so a foreign or newer file is refused early. The conversion of single records is
 * left to the functions of recordsjson.h.
 */
#include "refine/exchange/historyarchive.h"

#include "host/appidentity.h"
#include "host/error.h"
#include "model/recordsjson.h"

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

} // namespace

// Keys come out in the order they are set here, because the json type is the ordered one. Invalid
// UTF-8 is replaced during the dump instead of making it throw.
QByteArray HistoryArchive::toJson() const {
    json document;
    document["format"] = kFormatName;
    document["formatVersion"] = kFormatVersion;
    document["exportedAt"] = exportedAt;
    document["application"] = {{"name", identity::productName().toStdString()},
                               {"version", identity::version().toStdString()}};
    // Ordered JSON keeps its members in a vector, so adding a key may move them. Each list is
    // therefore filled through its reference before the next key is set.
    json &folderList = document["folders"] = json::array();
    for (const Folder &folder : folders)
        folderList.push_back(quilltide::toJson(folder));
    json &tagList = document["tags"] = json::array();
    for (const Tag &tag : tags)
        tagList.push_back(quilltide::toJson(tag));
    json &chatList = document["chats"] = json::array();
    for (const HistoryItem &chat : chats) {
        HistoryItem stored = chat;
        stored.category.reset(); // memory only, as in the database
        chatList.push_back(quilltide::toJson(stored));
    }
    // One chat per line keeps a diff of two exports readable.
    std::string text = document.dump(1, ' ', false, json::error_handler_t::replace);
    text += '\n';
    return QByteArray::fromStdString(text);
}

HistoryArchive HistoryArchive::fromJson(const QByteArray &bytes) {
    const json document =
        json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // Parsing reports bad input as a discarded value, not an exception. The object check must come
    // before value(), which throws on other types.
    if (document.is_discarded() || !document.is_object() ||
        document.value("format", json()) != kFormatName)
        throw Error(QStringLiteral("This is not a Quilltide history export (a .json file made by "
                                   "`quilltide export --format json`)"));
    // A missing key yields null, which fails the integer check below just as a text or a fraction
    // does.
    const json version = document.value("formatVersion", json());
    if (!version.is_number_integer())
        throw Error(QStringLiteral("The export has no format version"));
    if (version.get<qint64>() > kFormatVersion)
        throw Error(QStringLiteral("The export was made by a newer Quilltide (format %1; this "
                                   "one reads up to %2): update Quilltide to import it")
                        .arg(version.get<qint64>())
                        .arg(kFormatVersion));
    HistoryArchive archive;
    // The export time is optional: when missing or not an integer it stays 0.
    if (const json at = document.value("exportedAt", json()); at.is_number_integer())
        archive.exportedAt = at.get<qint64>();
    const auto list = [&document](const char *name) -> const json & {
        // Static because the lambda returns a reference, which must outlive the call. A missing or
        // null list counts as empty; any other type than a list is an error.
        static const json empty = json::array();
        const auto found = document.find(name);
        if (found == document.end() || found->is_null())
            return empty;
        if (!found->is_array())
            throw Error(QStringLiteral("The export's %1 is not a list").arg(QLatin1String(name)));
        return *found;
    };
    for (const json &folder : list("folders"))
        archive.folders.append(folderFromJson(folder));
    for (const json &tag : list("tags"))
        archive.tags.append(tagFromJson(tag));
    for (const json &chat : list("chats"))
        archive.chats.append(historyItemFromJson(chat));
    return archive;
}

} // namespace quilltide

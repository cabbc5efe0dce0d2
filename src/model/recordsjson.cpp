/*
 * Converts the record structs to ordered JSON and back, and JSON values to text and back. On the
 * way in, a public reader names the root of the error path and calls an internal reader, which
 * wraps the object in ObjectReader and pulls its members through small typed value readers; the
 * first bad member throws Error. Settings readers start from a copy of a base value and replace
 * just what the JSON holds. On the way out, the toJson overloads build objects member by member in
 * the order written here and call one another for nested records.
 */
#include "model/recordsjson.h"

#include "model/boundedjson.h"

#include "host/error.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace quilltide {

namespace {

using Json = nlohmann::ordered_json;

// Sized conversions: QString <-> UTF-8 without relying on NUL termination.
std::string utf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Bytes that are not valid UTF-8 become replacement characters here; decoding does not fail.
QString fromUtf8(const std::string &bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The JSON library knows nothing of QString, so writers pass text values through here to store
// them as UTF-8 std::string.
Json text(const QString &value) {
    return Json(utf8(value));
}

// Produces messages such as "Tag.createdAt: expected an integer, got string". Being noreturn, it
// lets readInteger end on a call to it without a return statement.
[[noreturn]] void failType(const QString &path, const char *expected, const Json &value) {
    throw Error(QStringLiteral("%1: expected %2, got %3")
                    .arg(path, QLatin1String(expected), QLatin1String(value.type_name())));
}

// Value readers: each takes a non-null JSON value and the member's path for messages.

QString readText(const Json &value, const QString &path) {
    if (!value.is_string())
        failType(path, "text", value);
    return fromUtf8(value.get_ref<const std::string &>());
}

// Accepts three stored number forms and brings them to qint64. Text is not converted, so "5" in
// quotes fails as a wrong type.
qint64 readInteger(const Json &value, const QString &path) {
    // This test has to come first: is_number_integer() is also true for unsigned values, and
    // reading a large one as int64_t would wrap to a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775807 still passes; 9223372036854775808 is rejected here.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw Error(QStringLiteral("%1: integer out of range").arg(path));
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Other writers may emit 1.7e12 for a time; accept it when it is a whole number.
        const double number = value.get<double>();
        // The bounds are uneven because -2^63 is a valid qint64 while 2^63 is one past the
        // largest. Casting a double outside this range is undefined behaviour, so the check must
        // precede the cast. 1.7e12 gives 1700000000000, while 1.5 fails the trunc test and throws.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 &&
            number < 0x1p63)
            return static_cast<qint64>(number);
        throw Error(
            QStringLiteral("%1: expected an integer, got %2").arg(path, fromUtf8(value.dump())));
    }
    failType(path, "an integer", value);
}

int readInt(const Json &value, const QString &path) {
    const qint64 number = readInteger(value, path);
    // Compare while the value is still 64 bits wide; after narrowing, an oversized number could
    // look like a valid int.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("%1: integer out of range").arg(path));
    return static_cast<int>(number);
}

// Whole numbers count too, so a cost written as 1 reads as 1.0.
double readReal(const Json &value, const QString &path) {
    if (!value.is_number())
        failType(path, "a number", value);
    return value.get<double>();
}

// Strict: 0, 1 and the text "true" are type errors, not booleans.
bool readBool(const Json &value, const QString &path) {
    if (!value.is_boolean())
        failType(path, "a boolean", value);
    return value.get<bool>();
}

// Reads the text first, so a non-text value fails as a type error and an unknown name as "expected
// one of". The allowed names serve the message alone; fromString decides what is accepted, and the
// two have to be kept in step by hand.
template <typename Enum, typename FromString>
Enum readEnum(const Json &value, const QString &path, FromString fromString, const char *allowed) {
    const QString name = readText(value, path);
    if (const std::optional<Enum> parsed = fromString(name))
        return *parsed;
    // The three arguments are filled in by one arg() call, so a "%1" inside the name from the
    // document is not expanded again.
    throw Error(QStringLiteral("%1: expected one of %2, got \"%3\"")
                    .arg(path, QLatin1String(allowed), name));
}

ProviderId readProvider(const Json &value, const QString &path) {
    return readEnum<ProviderId>(value, path, providerIdFromString,
                                "openai, anthropic, vercel, openrouter, groq, ollama");
}

VersionType readVersionType(const Json &value, const QString &path) {
    return readEnum<VersionType>(value, path, versionTypeFromString, "main, revision, skill");
}

// Absent and null members never get here: orDefault in readRevision already turns them into rerun.
// Together with the empty-text case that makes three ways to the default, while an unknown
// non-empty text still throws.
ChangeType readChangeType(const Json &value, const QString &path) {
    // The database column's default applies to an empty text as well.
    if (value.is_string() && value.get_ref<const std::string &>().empty())
        return ChangeType::rerun;
    return readEnum<ChangeType>(value, path, changeTypeFromString, "rerun, input, framework, both");
}

// Applies readElement to each entry and takes the list type from its result. The index joins the
// path, so the third entry of "HistoryItem.revisions" is reported as "HistoryItem.revisions[2]".
// One bad entry throws and no partial list is returned. A null entry is not skipped: it goes to
// readElement, which rejects it as a wrong type.
template <typename ReadElement>
auto readList(const Json &value, const QString &path, ReadElement readElement)
    -> QList<decltype(readElement(value, path))> {
    if (!value.is_array())
        failType(path, "a list", value);
    QList<decltype(readElement(value, path))> list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (std::size_t i = 0; i < value.size(); ++i)
        list.append(readElement(value[i], QStringLiteral("%1[%2]").arg(path).arg(i)));
    return list;
}

QStringList readTextList(const Json &value, const QString &path) {
    return readList(value, path, readText);
}

// Reads the members of one JSON object; absent and null members are the same thing.
class ObjectReader {
public:
    // Keeps a reference to json, not a copy, so the object must outlive the reader. The readers
    // below meet this by making it a local over their own parameter.
    ObjectReader(const Json &json, QString path)
        : m_json(json)
        , m_path(std::move(path)) {
        // The check uses m_path because path has already been moved from.
        if (!json.is_object())
            failType(m_path, "an object", json);
    }

    // Tests presence only: an absent or null member throws, for example "Tag.id: missing", but an
    // empty text or empty list is accepted.
    template <typename Read> auto required(const char *key, Read read) const {
        const Json *value = find(key);
        if (!value)
            throw Error(QStringLiteral("%1: missing").arg(path(key)));
        return read(*value, path(key));
    }

    // The result type follows from what read returns. A present member of the wrong type still
    // throws; it does not become nullopt. An empty list counts as present, so "tags": [] and no
    // tags at all stay distinct.
    template <typename Read>
    auto optional(const char *key, Read read) const
        -> std::optional<decltype(read(std::declval<const Json &>(), std::declval<QString>()))> {
        if (const Json *value = find(key))
            return read(*value, path(key));
        return std::nullopt;
    }

    // T comes from both the fallback and the call's context, so callers spell out typed fallbacks
    // such as QList<Revision>(). The fallback covers absence alone: a present but malformed member
    // throws.
    template <typename T, typename Read> T orDefault(const char *key, T fallback, Read read) const {
        if (const Json *value = find(key))
            return read(*value, path(key));
        return fallback;
    }

    // Overwrites target with the member when present; keeps it otherwise.
    template <typename T, typename Read> void overlay(const char *key, T &target, Read read) const {
        // The assignment happens after read returns, so a read that throws leaves target as it
        // was. It also lets read use the old target as its own base, as readAppSettings does.
        if (const Json *value = find(key))
            target = read(*value, path(key));
    }

private:
    // The one place where null is made equal to absent; the four accessors above rely on it. The
    // pointer refers into m_json and is null when there is nothing to read.
    const Json *find(const char *key) const {
        const auto it = m_json.find(key);
        if (it == m_json.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    // Extends the path by one level: "Skill" and "skillPackage" give "Skill.skillPackage".
    QString path(const char *key) const { return m_path + QLatin1Char('.') + QLatin1String(key); }

    const Json &m_json;
    QString m_path;
};

// Starts from an explicit array because a default Json is null; an empty list is thus written as
// [] and reads back as a list.
template <typename T, typename Write> Json listJson(const QList<T> &list, Write write) {
    Json array = Json::array();
    for (const T &element : list)
        array.push_back(write(element));
    return array;
}

// Adds nothing when the value is absent, which ObjectReader::optional reads back as nullopt. The
// branches must be constexpr: QString and QList<Tag> need their own conversions, and the plain
// assignment would not compile for them.
template <typename T>
void putOptional(Json &object, const char *key, const std::optional<T> &value) {
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object[key] = text(*value);
    else if constexpr (std::is_same_v<T, QList<Tag>>)
        object[key] = listJson(*value, [](const Tag &tag) { return toJson(tag); });
    else
        object[key] = *value;
}

// As in the other record readers, values are matched to fields by position, so the calls must
// follow the struct's field order; swapping two of the same type would compile and mix them up.
// Braced initialisers run left to right, so the first bad member in this order is the one
// reported.
Tag readTag(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return Tag{
        r.required("id", readText),
        r.required("name", readText),
        r.optional("color", readText),
        r.required("createdAt", readInteger),
    };
}

QList<Tag> readTags(const Json &json, const QString &path) {
    return readList(json, path, readTag);
}

// The identity, content, time and model must be present. The bookmark flag and bookmarkedAt are
// read independently, so neither is derived from the other.
Revision readRevision(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return Revision{
        r.required("id", readText),
        r.required("content", readText),
        r.required("timestamp", readInteger),
        r.required("model", readText),
        r.orDefault("isBookmarked", false, readBool),
        r.optional("bookmarkedAt", readInteger),
        r.orDefault("inputPrompt", QString(), readText),
        r.orDefault("systemPromptId", QString(), readText),
        r.orDefault("systemPromptName", QString(), readText),
        r.orDefault("changeType", ChangeType::rerun, readChangeType),
        r.optional("tags", readTags),
        r.orDefault("isCompressed", false, readBool),
        r.optional("keepCheck", readText),
    };
}

// A missing revisions member becomes an empty list, while missing tags stay absent. The lambda
// hands each revision to readRevision with its indexed path, so errors deep inside still name the
// full route.
HistoryItem readHistoryItem(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return HistoryItem{
        r.required("id", readText),
        r.required("originalPrompt", readText),
        r.required("refinedPrompt", readText),
        r.optional("title", readText),
        r.required("model", readText),
        r.required("timestamp", readInteger),
        r.orDefault("isBookmarked", false, readBool),
        r.optional("bookmarkedAt", readInteger),
        r.optional("folderId", readText),
        r.orDefault("systemPromptId", QString(), readText),
        r.orDefault("systemPromptName", QString(), readText),
        r.orDefault(
            "revisions", QList<Revision>(),
            [](const Json &value, const QString &p) { return readList(value, p, readRevision); }),
        r.optional("tags", readTags),
        r.optional("category", readText),
        r.optional("keepCheck", readText),
    };
}

Folder readFolder(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return Folder{
        r.required("id", readText),
        r.required("name", readText),
        r.required("createdAt", readInteger),
        r.orDefault("isDefault", false, readBool),
    };
}

// versionType has no default, unlike a revision's changeType: a link without it is rejected.
VersionTag readVersionTag(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return VersionTag{
        r.required("id", readText),
        r.required("versionId", readText),
        r.required("versionType", readVersionType),
        r.required("tagId", readText),
        r.required("createdAt", readInteger),
    };
}

// An empty description is kept as present and empty, apart from an absent one.
SystemPrompt readSystemPrompt(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return SystemPrompt{
        r.required("id", readText),
        r.required("name", readText),
        r.required("content", readText),
        r.optional("description", readText),
        r.orDefault("isDefault", false, readBool),
        r.optional("category", readText),
    };
}

// All three texts must be present, though each may be empty.
SkillFile readSkillFile(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return SkillFile{
        r.required("path", readText),
        r.required("content", readText),
        r.required("label", readText),
    };
}

// An empty files list is accepted; leaving the member out is not.
SkillPackage readSkillPackage(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return SkillPackage{
        r.required("name", readText),
        r.required("files", [](const Json &value,
                               const QString &p) { return readList(value, p, readSkillFile); }),
    };
}

// Here tags fall back to an empty list instead of staying absent, so a skill read without tags is
// written back with "tags": []. A missing version counts as 1.
Skill readSkill(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return Skill{
        r.required("id", readText),
        r.required("name", readText),
        r.required("description", readText),
        r.required("frameworks", readTextList),
        r.required("skillPackage", readSkillPackage),
        r.required("timestamp", readInteger),
        r.orDefault("version", 1, readInt),
        r.optional("parentId", readText),
        r.orDefault("isBookmarked", false, readBool),
        r.optional("bookmarkedAt", readInteger),
        r.optional("folderId", readText),
        r.orDefault("tags", QList<Tag>(), readTags),
    };
}

// Takes the numbers as given: duration is not computed from the two times, nor totalTokens from
// its parts. A missing comparisonRun means false, which matches the writer leaving it out in that
// case.
AnalyticsEntry readAnalyticsEntry(const Json &json, const QString &path) {
    const ObjectReader r(json, path);
    return AnalyticsEntry{
        r.required("id", readText),
        r.optional("historyId", readText),
        r.optional("inputTokens", readInteger),
        r.optional("outputTokens", readInteger),
        r.optional("totalTokens", readInteger),
        r.required("model", readText),
        r.required("provider", readProvider),
        r.required("requestTime", readInteger),
        r.required("responseTime", readInteger),
        r.required("duration", readInteger),
        r.optional("cost", readReal),
        r.required("timestamp", readInteger),
        r.orDefault("comparisonRun", false, readBool),
        r.optional("versionId", readText),
    };
}

// The by-value parameter is the working copy that gets returned. A null or absent member keeps the
// base's key, but an empty text is a present value and replaces it.
ApiKeys readApiKeys(const Json &json, const QString &path, ApiKeys keys) {
    const ObjectReader r(json, path);
    for (const ProviderId id : keyedProviderIds()) {
        const std::string name = utf8(providerIdToString(id));
        // Copied out and set back because overlay needs a variable to write to; when the member is
        // absent the same key is simply stored again.
        QString key = keys.key(id);
        r.overlay(name.c_str(), key, readText);
        keys.setKey(id, key);
    }
    return keys;
}

// Member order of the customModels record, as the settings document has always had it.
constexpr ProviderId customModelsOrder[] = {ProviderId::openai,     ProviderId::anthropic,
                                            ProviderId::vercel,     ProviderId::ollama,
                                            ProviderId::openrouter, ProviderId::groq};

// models(id) gives a reference, so overlay writes straight into the working copy. A present list
// replaces the provider's whole list, and [] clears it; entries are not merged.
CustomModels readCustomModels(const Json &json, const QString &path, CustomModels models) {
    const ObjectReader r(json, path);
    for (const ProviderId id : customModelsOrder) {
        const std::string name = utf8(providerIdToString(id));
        r.overlay(name.c_str(), models.models(id), readTextList);
    }
    return models;
}

GlobalHotkey readGlobalHotkey(const Json &json, const QString &path, GlobalHotkey hotkey) {
    const ObjectReader r(json, path);
    r.overlay("enabled", hotkey.enabled, readBool);
    r.overlay("shortcut", hotkey.shortcut, readText);
    return hotkey;
}

// Works on its own copy of the base, so an error halfway through leaves the caller's value
// untouched.
AppSettings readAppSettings(const Json &json, const QString &path, AppSettings settings) {
    const ObjectReader r(json, path);
    // The nested reader starts from the current apiKeys, so members missing from the nested object
    // survive. The same pattern serves the two records below: {"globalHotkey": {"enabled": false}}
    // turns the hotkey off and keeps its shortcut.
    r.overlay("apiKeys", settings.apiKeys, [&](const Json &value, const QString &p) {
        return readApiKeys(value, p, settings.apiKeys);
    });
    r.overlay("provider", settings.provider, readProvider);
    r.overlay("model", settings.model, readText);
    r.overlay("ollamaBaseUrl", settings.ollamaBaseUrl, readText);
    r.overlay("vercelGatewayUrl", settings.vercelGatewayUrl, readText);
    r.overlay("openrouterGatewayUrl", settings.openrouterGatewayUrl, readText);
    r.overlay("customModels", settings.customModels, [&](const Json &value, const QString &p) {
        return readCustomModels(value, p, settings.customModels);
    });
    // Replaced as a whole, not merged by id: prompts in the base that the JSON does not list are
    // gone.
    r.overlay("systemPrompts", settings.systemPrompts, [](const Json &value, const QString &p) {
        return readList(value, p, readSystemPrompt);
    });
    r.overlay("selectedPromptId", settings.selectedPromptId, readText);
    r.overlay("globalHotkey", settings.globalHotkey, [&](const Json &value, const QString &p) {
        return readGlobalHotkey(value, p, settings.globalHotkey);
    });
    // The writer leaves these three out when they are true, false and false. Absence keeps the
    // base's value, so a written document reads back the same only over a base holding those
    // values.
    r.overlay("keepChecks", settings.keepChecks, readBool);
    r.overlay("keepClipboard", settings.keepClipboard, readBool);
    r.overlay("pasteIntoOthers", settings.pasteIntoOthers, readBool);
    return settings;
}

// Takes the keys apart from the settings so one builder serves both the in-memory and the
// persisted form. settings.apiKeys is not read here; the caller decides which keys go in.
Json appSettingsJson(const AppSettings &settings, const ApiKeys &keys) {
    Json json = Json::object();
    json["apiKeys"] = toJson(keys);
    json["provider"] = text(providerIdToString(settings.provider));
    json["model"] = text(settings.model);
    json["ollamaBaseUrl"] = text(settings.ollamaBaseUrl);
    json["vercelGatewayUrl"] = text(settings.vercelGatewayUrl);
    json["openrouterGatewayUrl"] = text(settings.openrouterGatewayUrl);
    json["customModels"] = toJson(settings.customModels);
    json["systemPrompts"] =
        listJson(settings.systemPrompts, [](const SystemPrompt &p) { return toJson(p); });
    json["selectedPromptId"] = text(settings.selectedPromptId);
    json["globalHotkey"] = toJson(settings.globalHotkey);
    // Written only when off, so documents of users who never touch it stay as they were.
    if (!settings.keepChecks)
        json["keepChecks"] = false;
    // The reverse of keepChecks: for these two, off is the state that is left out.
    if (settings.keepClipboard)
        json["keepClipboard"] = true;
    if (settings.pasteIntoOthers)
        json["pasteIntoOthers"] = true;
    return json;
}

} // namespace

// An ordered_json object keeps insertion order, so the order of the statements here and in the
// other writers is the order of members in the text.
Json toJson(const Tag &tag) {
    Json json = Json::object();
    json["id"] = text(tag.id);
    json["name"] = text(tag.name);
    putOptional(json, "color", tag.color);
    json["createdAt"] = tag.createdAt;
    return json;
}

Json toJson(const Revision &revision) {
    Json json = Json::object();
    json["id"] = text(revision.id);
    json["content"] = text(revision.content);
    json["timestamp"] = revision.timestamp;
    json["model"] = text(revision.model);
    json["isBookmarked"] = revision.isBookmarked;
    putOptional(json, "bookmarkedAt", revision.bookmarkedAt);
    json["inputPrompt"] = text(revision.inputPrompt);
    json["systemPromptId"] = text(revision.systemPromptId);
    json["systemPromptName"] = text(revision.systemPromptName);
    // Written even when it is rerun; the reader's default matters for JSON that lacks the member.
    json["changeType"] = text(changeTypeToString(revision.changeType));
    putOptional(json, "tags", revision.tags);
    json["isCompressed"] = revision.isCompressed;
    putOptional(json, "keepCheck", revision.keepCheck);
    return json;
}

Json toJson(const HistoryItem &item) {
    Json json = Json::object();
    json["id"] = text(item.id);
    json["originalPrompt"] = text(item.originalPrompt);
    json["refinedPrompt"] = text(item.refinedPrompt);
    putOptional(json, "title", item.title);
    json["model"] = text(item.model);
    json["timestamp"] = item.timestamp;
    json["isBookmarked"] = item.isBookmarked;
    putOptional(json, "bookmarkedAt", item.bookmarkedAt);
    putOptional(json, "folderId", item.folderId);
    json["systemPromptId"] = text(item.systemPromptId);
    json["systemPromptName"] = text(item.systemPromptName);
    // toJson is overloaded and cannot be passed by its bare name, so a lambda picks the overload.
    // Revisions are written as [] when there are none, whereas absent tags are left out.
    json["revisions"] = listJson(item.revisions, [](const Revision &r) { return toJson(r); });
    putOptional(json, "tags", item.tags);
    putOptional(json, "category", item.category);
    putOptional(json, "keepCheck", item.keepCheck);
    return json;
}

Json toJson(const Folder &folder) {
    Json json = Json::object();
    json["id"] = text(folder.id);
    json["name"] = text(folder.name);
    json["createdAt"] = folder.createdAt;
    json["isDefault"] = folder.isDefault;
    return json;
}

Json toJson(const VersionTag &link) {
    Json json = Json::object();
    json["id"] = text(link.id);
    json["versionId"] = text(link.versionId);
    json["versionType"] = text(versionTypeToString(link.versionType));
    json["tagId"] = text(link.tagId);
    json["createdAt"] = link.createdAt;
    return json;
}

Json toJson(const SystemPrompt &prompt) {
    Json json = Json::object();
    json["id"] = text(prompt.id);
    json["name"] = text(prompt.name);
    json["content"] = text(prompt.content);
    // Leaves out an absent description but writes an empty one as "", so readSystemPrompt can tell
    // them apart.
    putOptional(json, "description", prompt.description);
    json["isDefault"] = prompt.isDefault;
    putOptional(json, "category", prompt.category);
    return json;
}

Json toJson(const SkillFile &file) {
    Json json = Json::object();
    json["path"] = text(file.path);
    json["content"] = text(file.content);
    json["label"] = text(file.label);
    return json;
}

Json toJson(const SkillPackage &package) {
    Json json = Json::object();
    json["name"] = text(package.name);
    json["files"] = listJson(package.files, [](const SkillFile &f) { return toJson(f); });
    return json;
}

// Nested parts go through their own overloads: frameworks as a list of texts, skillPackage as an
// object. The tags are a plain list here, so they are written even when empty.
Json toJson(const Skill &skill) {
    Json json = Json::object();
    json["id"] = text(skill.id);
    json["name"] = text(skill.name);
    json["description"] = text(skill.description);
    json["frameworks"] = toJson(skill.frameworks);
    json["skillPackage"] = toJson(skill.skillPackage);
    json["timestamp"] = skill.timestamp;
    json["version"] = skill.version;
    putOptional(json, "parentId", skill.parentId);
    json["isBookmarked"] = skill.isBookmarked;
    putOptional(json, "bookmarkedAt", skill.bookmarkedAt);
    putOptional(json, "folderId", skill.folderId);
    json["tags"] = listJson(skill.tags, [](const Tag &t) { return toJson(t); });
    return json;
}

Json toJson(const AnalyticsEntry &entry) {
    Json json = Json::object();
    json["id"] = text(entry.id);
    putOptional(json, "historyId", entry.historyId);
    putOptional(json, "inputTokens", entry.inputTokens);
    putOptional(json, "outputTokens", entry.outputTokens);
    // Written as stored, not summed from the input and output counts, so it can be present when
    // they are absent.
    putOptional(json, "totalTokens", entry.totalTokens);
    json["model"] = text(entry.model);
    json["provider"] = text(providerIdToString(entry.provider));
    json["requestTime"] = entry.requestTime;
    json["responseTime"] = entry.responseTime;
    json["duration"] = entry.duration;
    putOptional(json, "cost", entry.cost);
    json["timestamp"] = entry.timestamp;
    if (entry.comparisonRun)
        json["comparisonRun"] = true;
    putOptional(json, "versionId", entry.versionId);
    return json;
}

// Writes a member for each keyed provider, using "" where no key is set, so the result contains
// real keys if the argument does.
Json toJson(const ApiKeys &keys) {
    Json json = Json::object();
    for (const ProviderId id : keyedProviderIds())
        json[utf8(providerIdToString(id))] = text(keys.key(id));
    return json;
}

// Shares customModelsOrder with readCustomModels; a provider missing from that array would be
// neither written nor read. Empty lists are written as [].
Json toJson(const CustomModels &models) {
    Json json = Json::object();
    for (const ProviderId id : customModelsOrder)
        json[utf8(providerIdToString(id))] = toJson(models.models(id));
    return json;
}

Json toJson(const GlobalHotkey &hotkey) {
    Json json = Json::object();
    json["enabled"] = hotkey.enabled;
    json["shortcut"] = text(hotkey.shortcut);
    return json;
}

Json toJson(const QStringList &texts) {
    // text has no overloads, so it can be passed by name where the record writers need a lambda.
    return listJson(texts, text);
}

Json toJson(const AppSettings &settings) {
    return appSettingsJson(settings, settings.apiKeys);
}

// Since "" counts as present, reading this form back with appSettingsFromJson blanks the keys of
// the base; the real keys have to be put in after that read.
Json toPersistedJson(const AppSettings &settings) {
    // Keys live in the vault only; the document always carries the five members, empty.
    return appSettingsJson(settings, ApiKeys{});
}

// The literal becomes the root of error paths, as in "Tag.name: missing". The readers below differ
// in this root and in the internal reader they call.
Tag tagFromJson(const Json &json) {
    return readTag(json, QStringLiteral("Tag"));
}

Revision revisionFromJson(const Json &json) {
    return readRevision(json, QStringLiteral("Revision"));
}

HistoryItem historyItemFromJson(const Json &json) {
    return readHistoryItem(json, QStringLiteral("HistoryItem"));
}

Folder folderFromJson(const Json &json) {
    return readFolder(json, QStringLiteral("Folder"));
}

VersionTag versionTagFromJson(const Json &json) {
    return readVersionTag(json, QStringLiteral("VersionTag"));
}

SystemPrompt systemPromptFromJson(const Json &json) {
    return readSystemPrompt(json, QStringLiteral("SystemPrompt"));
}

SkillFile skillFileFromJson(const Json &json) {
    return readSkillFile(json, QStringLiteral("SkillFile"));
}

SkillPackage skillPackageFromJson(const Json &json) {
    return readSkillPackage(json, QStringLiteral("SkillPackage"));
}

Skill skillFromJson(const Json &json) {
    return readSkill(json, QStringLiteral("Skill"));
}

AnalyticsEntry analyticsEntryFromJson(const Json &json) {
    return readAnalyticsEntry(json, QStringLiteral("AnalyticsEntry"));
}

// A bad entry is reported by index, for example "list[3]: expected text, got number".
QStringList stringListFromJson(const Json &json) {
    return readTextList(json, QStringLiteral("list"));
}

// Read on its own, the record has the root "apiKeys"; inside the settings the same member is
// reported under "AppSettings.apiKeys".
ApiKeys apiKeysFromJson(const Json &json, const ApiKeys &base) {
    return readApiKeys(json, QStringLiteral("apiKeys"), base);
}

CustomModels customModelsFromJson(const Json &json, const CustomModels &base) {
    return readCustomModels(json, QStringLiteral("customModels"), base);
}

GlobalHotkey globalHotkeyFromJson(const Json &json, const GlobalHotkey &base) {
    return readGlobalHotkey(json, QStringLiteral("globalHotkey"), base);
}

// base is copied into the internal reader's parameter, so it is unchanged whether the read
// succeeds or throws.
AppSettings appSettingsFromJson(const Json &json, const AppSettings &base) {
    return readAppSettings(json, QStringLiteral("AppSettings"), base);
}

QString jsonToText(const Json &json) {
    // replace: a text that came from elsewhere with broken UTF-8 must not make saving throw.
    return fromUtf8(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The parser signals failure with an empty optional and its reason in why; this turns that into an
// Error, like the readers' failures.
Json jsonFromText(const QString &text) {
    std::string why;
    std::optional<Json> parsed = BoundedJson::parseOrdered(utf8(text), &why);
    if (!parsed)
        throw Error(QStringLiteral("Invalid JSON: %1").arg(QString::fromStdString(why)));
    // Moves the tree out of the optional; returning *parsed directly would copy the whole
    // document.
    return std::move(*parsed);
}

} // namespace quilltide

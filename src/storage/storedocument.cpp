/*
 * Converts the application state to JSON text and back. Reading parses the text, runs at most one
 * migration step on the raw JSON, and then lays the result over the defaults as typed values.
 * Damage is contained by size: an unreadable list element is dropped with a warning, unreadable
 * settings fall back to the defaults, and a syntax error or an exception from the JSON library
 * gives up the whole document. The object's only state is the built-in template list, which the
 * defaults and some migration steps share, so calls do not depend on each other.
 */
#include "storage/storedocument.h"

#include "host/error.h"
#include "host/logging.h"
#include "model/appsettings.h"
#include "model/recordsjson.h"

#include <cmath>

namespace quilltide {

using json = nlohmann::ordered_json;

namespace {

// The gateway's host before and after it moved; old documents carry the former one.
constexpr char kFormerGatewayHost[] = "ai-gateway.vercel.app";
constexpr char kCurrentGatewayHost[] = "ai-gateway.vercel.sh";
constexpr int kTitleLength = 50;

// Gives a reference to an object under the key, replacing a missing or wrongly typed value with an
// empty one. An ordered_json object keeps its members in a vector, so adding a key to the parent
// can invalidate the reference: finish with it before the parent gains another member.
json &objectAt(json &parent, const char *key) {
    if (!parent.contains(key) || !parent[key].is_object())
        parent[key] = json::object();
    return parent[key];
}

bool isText(const json &object, const char *key) {
    // The order of the tests matters: on a const object, operator[] with an absent key is
    // undefined behaviour, so contains() has to come first.
    return object.is_object() && object.contains(key) && object[key].is_string();
}

// "Its own or X": a value that is missing, null or (for text) empty takes X.
void ownOr(json &object, const char *key, const json &fallback) {
    // Type mismatches count as missing only for boolean and array fallbacks. With false as the
    // fallback, a stored "yes" becomes false; with a text fallback, a stored number 7 stays 7.
    const auto found = object.find(key);
    const bool missing = found == object.end() || found->is_null() ||
                         (found->is_string() && found->get<std::string>().empty()) ||
                         (fallback.is_boolean() && !found->is_boolean()) ||
                         (fallback.is_array() && !found->is_array());
    if (missing)
        object[key] = fallback;
}

// Turns an explicit null into an absent key; a value of another kind stays as it is.
void dropNull(json &object, const char *key) {
    if (object.contains(key) && object[key].is_null())
        object.erase(key);
}

json builtInsJson(const QList<SystemPrompt> &builtIns) {
    json list = json::array();
    for (const SystemPrompt &prompt : builtIns)
        list.push_back(toJson(prompt));
    return list;
}

// Runs the change on each chat in place, so the state passed in is what gets modified. A missing
// or non-array history is left alone, and elements that are not objects are skipped.
void forEachChat(json &state, const std::function<void(json &)> &change) {
    if (!state.contains("history") || !state["history"].is_array())
        return;
    for (json &chat : state["history"])
        if (chat.is_object())
            change(chat);
}

// Reads each element with `read`, leaving out the ones it cannot read.
template <typename T, typename Read>
QList<T> readList(const json &array, Read read, const char *what) {
    QList<T> items;
    // A value that is not an array gives an empty list rather than an error.
    if (!array.is_array())
        return items;
    for (const json &element : array) {
        // The try block sits inside the loop so that one bad element costs only itself: of three
        // chats with a broken second one, the first and third are kept. Only Error is caught here;
        // an exception of the JSON library passes on to read(), which then gives up the document.
        try {
            items.append(read(element));
        } catch (const Error &error) {
            qCWarning(lcStore).noquote()
                << "Ignoring a stored" << what << "that cannot be read:" << error.message();
        }
    }
    return items;
}

} // namespace

StoreDocument::StoreDocument(QList<SystemPrompt> builtIns)
    : m_builtIns(std::move(builtIns)) {}

// The common starting point: merge() overwrites parts of this state, and read() returns it whole
// when there is nothing usable.
AppState StoreDocument::defaults() const {
    AppState state;
    state.settings = defaultAppSettings(m_builtIns);
    return state;
}

// Default-constructed keys overwrite whatever the settings hold, so this form does not write the
// keys in the state.
QString StoreDocument::write(const AppState &state) const {
    return write(state, ApiKeys{});
}

QString StoreDocument::write(const AppState &state, const ApiKeys &keptKeys) const {
    json folders = json::array();
    for (const Folder &folder : state.folders)
        folders.push_back(toJson(folder));
    json tags = json::array();
    for (const Tag &tag : state.tags)
        tags.push_back(toJson(tag));

    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the text.
    json stored = json::object();
    // An emptied list goes with a false "loaded" flag, here and for the skills below. merge()
    // reads both back, so a true flag would present the empty list as the loaded content.
    stored["history"] = json::array();
    stored["historyLoaded"] = false;
    stored["apiKeysLoaded"] = false;
    stored["folders"] = std::move(folders);
    // No selection is written as an explicit null, which merge() reads back as no selection.
    stored["selectedFolderId"] =
        state.selectedFolderId ? json(state.selectedFolderId->toStdString()) : json(nullptr);
    stored["foldersLoaded"] = state.foldersLoaded;
    stored["tags"] = std::move(tags);
    stored["tagsLoaded"] = state.tagsLoaded;
    stored["savedSkills"] = json::array();
    stored["skillsLoaded"] = false;
    json settings = toPersistedJson(state.settings);
    // Has to follow toPersistedJson(), since it replaces any "apiKeys" member that call produced.
    settings["apiKeys"] = toJson(keptKeys);
    stored["settings"] = std::move(settings);

    json document = json::object();
    document["state"] = std::move(stored);
    document["version"] = kVersion;
    return jsonToText(document);
}

StoreDocument::Loaded StoreDocument::read(const QString &text) const {
    Loaded loaded;
    // An empty text is a normal start: neither unreadable nor migrated is set.
    if (text.isEmpty()) {
        loaded.state = defaults();
        return loaded;
    }
    json document;
    try {
        document = jsonFromText(text);
    } catch (const Error &) {
        loaded.unreadable = true;
        loaded.state = defaults();
        return loaded;
    }
    // Whatever the library throws on a value it cannot convert makes the document unreadable,
    // like a syntax error does; it never ends the program.
    try {
        // A missing "state" becomes null, which merge() answers with the plain defaults.
        json state =
            document.is_object() && document.contains("state") ? document["state"] : json();
        const json version =
            document.is_object() && document.contains("version") ? document["version"] : json();
        // A document without a numeric version is merged as it stands, with no step run and
        // migrated left false.
        if (version.is_number()) {
            const double number = version.get<double>();
            if (number != kVersion) {
                // A fractional version matches no step and passes unchanged.
                const bool whole = std::floor(number) == number && std::abs(number) < 1e9;
                if (whole && number > kVersion)
                    loaded.newerVersion = static_cast<int>(number);
                // The number also goes to migrate() when it is above kVersion; 13 matches no case
                // there and the state comes back unchanged.
                if (whole && state.is_object())
                    state = migrate(static_cast<int>(number), std::move(state));
                loaded.migrated = true;
            }
        }
        loaded.state = merge(state);
    } catch (const nlohmann::json::exception &) {
        // Start from a fresh result, because migrated or newerVersion may have been set before the
        // exception.
        loaded = Loaded();
        loaded.unreadable = true;
        loaded.state = defaults();
    }
    return loaded;
}

json StoreDocument::migrate(int version, json state) const {
    if (!state.is_object())
        return state;
    // Each case takes a document stored with that number, and every case ends in a break. A
    // version 5 document gets its revisions lists and nothing from cases 6 to 11; what it still
    // lacks is left to merge().
    switch (version) {
    case 0: {
        // Copied, not referenced, because the settings are rebuilt from scratch and replaced at
        // the end of this step. Old members not picked up here are dropped.
        const json old = state.contains("settings") && state["settings"].is_object()
                             ? state["settings"]
                             : json::object();
        const std::string provider =
            isText(old, "provider") && !old["provider"].get<std::string>().empty()
                ? old["provider"].get<std::string>()
                : "openai";
        json keys = {{"openai", ""}, {"anthropic", ""}, {"vercel", ""}};
        // The single old key moves to its provider's slot: provider "anthropic" with key "k" gives
        // anthropic "k" and the other two empty. A provider without a slot, such as "ollama",
        // carries no key over.
        if (keys.contains(provider) && isText(old, "apiKey"))
            keys[provider] = old["apiKey"];
        json settings = json::object();
        settings["apiKeys"] = std::move(keys);
        settings["provider"] = provider;
        // An absent model is first stored as null, which ownOr() then replaces with the default,
        // so one path covers absent, null and empty.
        settings["model"] = old.contains("model") ? old["model"] : json();
        ownOr(settings, "model", AppSettings().model.toStdString());
        settings["ollamaBaseUrl"] = old.contains("ollamaBaseUrl") ? old["ollamaBaseUrl"] : json();
        ownOr(settings, "ollamaBaseUrl", AppSettings().ollamaBaseUrl.toStdString());
        settings["vercelGatewayUrl"] = AppSettings().vercelGatewayUrl.toStdString();
        state["settings"] = std::move(settings);
        break;
    }
    case 1: {
        json &settings = objectAt(state, "settings");
        if (isText(settings, "vercelGatewayUrl") &&
            !settings["vercelGatewayUrl"].get<std::string>().empty()) {
            std::string url = settings["vercelGatewayUrl"].get<std::string>();
            const std::string former = kFormerGatewayHost;
            // Only the first match of the host is replaced, so the path and the rest of a
            // customised URL survive. A URL with another host is stored back unchanged.
            if (const auto at = url.find(former); at != std::string::npos)
                url.replace(at, former.size(), kCurrentGatewayHost);
            settings["vercelGatewayUrl"] = url;
        } else {
            settings["vercelGatewayUrl"] = AppSettings().vercelGatewayUrl.toStdString();
        }
        break;
    }
    case 2:
        // Replaces any customModels already there. The nested braces become an object because each
        // inner list is a pair that starts with a string.
        objectAt(state, "settings")["customModels"] = {{"openai", json::array()},
                                                       {"anthropic", json::array()},
                                                       {"vercel", json::array()},
                                                       {"ollama", json::array()}};
        break;
    case 3:
    case 4: {
        json &settings = objectAt(state, "settings");
        // Overwrites the stored list whole, and the selection with it, so the selected id does not
        // depend on what the old list held.
        settings["systemPrompts"] = builtInsJson(m_builtIns);
        settings["selectedPromptId"] = std::string(firstBuiltInTemplateId.data());
        break;
    }
    case 5:
        forEachChat(state, [](json &chat) { ownOr(chat, "revisions", json::array()); });
        break;
    case 6: {
        forEachChat(state, [](json &chat) {
            // A chat with a non-empty title is left alone. Otherwise the title comes from the
            // prompt: 50 characters stay as they are, while 60 become the first 50 plus "...", 53
            // in all. Without a text prompt the title is empty.
            if (isText(chat, "title") && !chat["title"].get<std::string>().empty())
                return;
            const QString original = isText(chat, "originalPrompt")
                                         ? QString::fromStdString(chat["originalPrompt"])
                                         : QString();
            const QString title = original.size() <= kTitleLength
                                      ? original
                                      : original.left(kTitleLength) + QStringLiteral("...");
            chat["title"] = title.toStdString();
        });
        json &settings = objectAt(state, "settings");
        settings["systemPrompts"] = builtInsJson(m_builtIns);
        settings["selectedPromptId"] = std::string(firstBuiltInTemplateId.data());
        break;
    }
    case 7:
        // The inner call creates customModels if need be, and an existing ollama array is kept.
        ownOr(objectAt(objectAt(state, "settings"), "customModels"), "ollama", json::array());
        break;
    case 8: {
        json &settings = objectAt(state, "settings");
        // Each reference from objectAt() is used up within its own statement, before the next line
        // may add a member to settings and move the others.
        ownOr(objectAt(settings, "apiKeys"), "openrouter", "");
        ownOr(settings, "openrouterGatewayUrl", AppSettings().openrouterGatewayUrl.toStdString());
        ownOr(objectAt(settings, "customModels"), "openrouter", json::array());
        break;
    }
    case 9:
        // The stored selection is replaced even when it is valid.
        objectAt(state, "settings")["selectedPromptId"] =
            std::string(generalEnhancerTemplateId.data());
        break;
    case 10: {
        json &settings = objectAt(state, "settings");
        ownOr(objectAt(settings, "apiKeys"), "groq", "");
        ownOr(objectAt(settings, "customModels"), "groq", json::array());
        break;
    }
    case 11:
        forEachChat(state, [](json &chat) {
            ownOr(chat, "isBookmarked", false);
            dropNull(chat, "bookmarkedAt");
            dropNull(chat, "folderId");
            // Must come before the loop: it guarantees an array, where a null or wrongly typed
            // value would otherwise be iterated.
            ownOr(chat, "revisions", json::array());
            for (json &revision : chat["revisions"]) {
                if (!revision.is_object())
                    continue;
                ownOr(revision, "isBookmarked", false);
                dropNull(revision, "bookmarkedAt");
            }
        });
        break;
    default:
        break;
    }
    return state;
}

AppState StoreDocument::merge(const json &stored) const {
    AppState state = defaults();
    if (!stored.is_object())
        return state;
    // A flag that is absent or not a boolean keeps its default.
    const auto flag = [&stored](const char *key, bool &target) {
        if (stored.contains(key) && stored[key].is_boolean())
            target = stored[key].get<bool>();
    };

    // An absent key keeps the default list, whereas a key that is present but not an array gives
    // an empty one.
    if (stored.contains("history"))
        state.history = readList<HistoryItem>(stored["history"], historyItemFromJson, "chat");
    flag("historyLoaded", state.historyLoaded);
    flag("apiKeysLoaded", state.apiKeysLoaded);
    if (stored.contains("folders"))
        state.folders = readList<Folder>(stored["folders"], folderFromJson, "folder");
    if (stored.contains("selectedFolderId")) {
        const json &selected = stored["selectedFolderId"];
        state.selectedFolderId =
            selected.is_string() ? std::optional(QString::fromStdString(selected)) : std::nullopt;
    }
    flag("foldersLoaded", state.foldersLoaded);
    if (stored.contains("tags"))
        state.tags = readList<Tag>(stored["tags"], tagFromJson, "tag");
    flag("tagsLoaded", state.tagsLoaded);
    if (stored.contains("savedSkills"))
        state.savedSkills = readList<Skill>(stored["savedSkills"], skillFromJson, "skill");
    flag("skillsLoaded", state.skillsLoaded);

    if (!stored.contains("settings") || !stored["settings"].is_object())
        return state;
    const json &settings = stored["settings"];
    // A copy, because state.settings is overwritten below while the original values are still
    // needed for the fallback and the templates.
    const AppSettings defaults = state.settings;
    try {
        state.settings = appSettingsFromJson(settings, defaults);
    } catch (const Error &error) {
        qCWarning(lcStore).noquote()
            << "Ignoring stored settings that cannot be read:" << error.message();
        state.settings = defaults;
    }

    // The stored template list stands only when the user has a template of their own;
    // otherwise the current built-ins replace it, undoing edits to them.
    state.settings.systemPrompts = defaults.systemPrompts;
    if (settings.contains("systemPrompts") && settings["systemPrompts"].is_array()) {
        const QList<SystemPrompt> prompts =
            readList<SystemPrompt>(settings["systemPrompts"], systemPromptFromJson, "template");
        // Templates that could not be read are already gone here and do not count. One readable
        // template with isDefault false is enough to keep the whole stored list, edited built-ins
        // included.
        const bool hasUserTemplate = std::any_of(
            prompts.begin(), prompts.end(), [](const SystemPrompt &p) { return !p.isDefault; });
        if (hasUserTemplate)
            state.settings.systemPrompts = prompts;
    }
    state.settings.selectedPromptId =
        isText(settings, "selectedPromptId") &&
                !settings["selectedPromptId"].get<std::string>().empty()
            ? QString::fromStdString(settings["selectedPromptId"])
            : QString(generalEnhancerTemplateId);
    // A named object, so that the reference below can bind to it without copying and stays valid
    // until the end of the function.
    const json noModels = json::object();
    const json &storedModels =
        settings.contains("customModels") && settings["customModels"].is_object()
            ? settings["customModels"]
            : noModels;
    // Without a stored groq array the list ends up empty, whatever the settings reader put there.
    // This has to run after the settings are read.
    if (!storedModels.contains("groq") || !storedModels["groq"].is_array())
        state.settings.customModels.groq.clear();
    return state;
}

} // namespace quilltide

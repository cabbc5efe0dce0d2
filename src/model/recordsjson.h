#pragma once

#include "model/records.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// JSON forms of the records. Writers emit the members under the field names, in field
// order, and leave out an optional field that is absent. Readers treat an absent member and
// null alike: an optional field stays absent, a field with a default takes it, and a field
// the record cannot do without (ids, names, times, ...) is missing. A missing member, a
// member of the wrong JSON type or an unknown enumeration text throws Error naming the
// member, e.g. "HistoryItem.revisions[2].changeType: ...". Unknown members are ignored.

namespace quilltide {

nlohmann::ordered_json toJson(const Tag &tag);
nlohmann::ordered_json toJson(const Revision &revision);
nlohmann::ordered_json toJson(const HistoryItem &item);
nlohmann::ordered_json toJson(const Folder &folder);
nlohmann::ordered_json toJson(const VersionTag &link);
nlohmann::ordered_json toJson(const SystemPrompt &prompt);
nlohmann::ordered_json toJson(const SkillFile &file);
nlohmann::ordered_json toJson(const SkillPackage &package);
nlohmann::ordered_json toJson(const Skill &skill);
nlohmann::ordered_json toJson(const AnalyticsEntry &entry);
nlohmann::ordered_json toJson(const ApiKeys &keys);
nlohmann::ordered_json toJson(const CustomModels &models);
nlohmann::ordered_json toJson(const GlobalHotkey &hotkey);
nlohmann::ordered_json toJson(const QStringList &texts);

// The in-memory form, API keys included. Never write this one to disk.
nlohmann::ordered_json toJson(const AppSettings &settings);
// The form for the persisted settings document: every API key written as "".
nlohmann::ordered_json toPersistedJson(const AppSettings &settings);

Tag tagFromJson(const nlohmann::ordered_json &json);
Revision revisionFromJson(const nlohmann::ordered_json &json);
HistoryItem historyItemFromJson(const nlohmann::ordered_json &json);
Folder folderFromJson(const nlohmann::ordered_json &json);
VersionTag versionTagFromJson(const nlohmann::ordered_json &json);
SystemPrompt systemPromptFromJson(const nlohmann::ordered_json &json);
SkillFile skillFileFromJson(const nlohmann::ordered_json &json);
SkillPackage skillPackageFromJson(const nlohmann::ordered_json &json);
Skill skillFromJson(const nlohmann::ordered_json &json);
AnalyticsEntry analyticsEntryFromJson(const nlohmann::ordered_json &json);
QStringList stringListFromJson(const nlohmann::ordered_json &json);

// Settings readers overlay the JSON on a base value: every member present replaces the
// base's, nested records (apiKeys, customModels, globalHotkey) member by member, and
// absent members keep the base's value. With the default base an empty object reads as
// the default settings (with an empty template list).
ApiKeys apiKeysFromJson(const nlohmann::ordered_json &json, const ApiKeys &base = {});
CustomModels customModelsFromJson(const nlohmann::ordered_json &json,
                                  const CustomModels &base = {});
GlobalHotkey globalHotkeyFromJson(const nlohmann::ordered_json &json,
                                  const GlobalHotkey &base = AppSettings().globalHotkey);
AppSettings appSettingsFromJson(const nlohmann::ordered_json &json, const AppSettings &base = {});

// Compact UTF-8 JSON text, as stored in database columns and local storage.
QString jsonToText(const nlohmann::ordered_json &json);
// Parses JSON text; throws Error when it is not valid JSON.
nlohmann::ordered_json jsonFromText(const QString &text);

} // namespace quilltide

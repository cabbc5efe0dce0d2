#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

// The default settings, with the given built-in templates as the template list.
AppSettings defaultAppSettings(QList<SystemPrompt> builtInTemplates);

// The selected template: the one whose id is selectedPromptId (firstBuiltInTemplateId
// when that is empty); failing that, the first of the list; nullptr for an empty list.
// The pointer refers into settings.systemPrompts and dies with any change to that list.
const SystemPrompt *selectedSystemPrompt(const AppSettings &settings);

// The picker group of a template: its category, or when it has none (or ""), "text" for a
// built-in template and "user" for a user template.
QString effectiveCategory(const SystemPrompt &prompt);

} // namespace quilltide

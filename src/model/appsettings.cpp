/*
 * Settles what settings leave open: the starting template list, which template counts as selected,
 * and the picker group of a template without a category.
 */
#include "model/appsettings.h"

#include <utility>

namespace quilltide {

AppSettings defaultAppSettings(QList<SystemPrompt> builtInTemplates) {
    AppSettings settings;
    settings.systemPrompts = std::move(builtInTemplates);
    return settings;
}

const SystemPrompt *selectedSystemPrompt(const AppSettings &settings) {
    const QList<SystemPrompt> &prompts = settings.systemPrompts;
    if (prompts.isEmpty())
        return nullptr;
    const QString wanted = settings.selectedPromptId.isEmpty() ? QString(firstBuiltInTemplateId)
                                                               : settings.selectedPromptId;
    // A stale id is not corrected in the settings: the first template stands in for it at each
    // call. If two templates share the id, the earlier one wins.
    for (const SystemPrompt &prompt : prompts) {
        if (prompt.id == wanted)
            return &prompt;
    }
    return &prompts.first();
}

QString effectiveCategory(const SystemPrompt &prompt) {
    if (prompt.category && !prompt.category->isEmpty())
        return *prompt.category;
    return prompt.isDefault ? QStringLiteral("text") : QStringLiteral("user");
}

} // namespace quilltide

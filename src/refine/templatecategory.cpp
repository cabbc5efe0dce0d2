/*
 * Sorts system prompts into the picker's fixed set of categories. The table in all() sets both the
 * ids and the group order, and group() goes through the prompts once per category.
 */
#include "refine/templatecategory.h"

#include "model/appsettings.h"

namespace quilltide {

const QList<TemplateCategory> &TemplateCategory::all() {
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const QList<TemplateCategory> categories{
        {QStringLiteral("text"), QStringLiteral("📝 Text Generation")},
        {QStringLiteral("code"), QStringLiteral("💻 Code Generation")},
        {QStringLiteral("agent"), QStringLiteral("🤖 Agent Generation")},
        {QStringLiteral("image"), QStringLiteral("🎨 Image Generation")},
        {QStringLiteral("video"), QStringLiteral("🎬 Video Generation")},
        {QStringLiteral("user"), QStringLiteral("👤 User Generated")},
    };
    return categories;
}

QList<QPair<TemplateCategory, QList<SystemPrompt>>>
TemplateCategory::group(const QList<SystemPrompt> &templates) {
    QList<QPair<TemplateCategory, QList<SystemPrompt>>> groups;
    for (const TemplateCategory &category : all()) {
        QList<SystemPrompt> members;
        // A prompt whose effective category matches no id in the table would land in no group.
        for (const SystemPrompt &prompt : templates)
            if (effectiveCategory(prompt) == category.id)
                members.append(prompt);
        if (!members.isEmpty())
            groups.append({category, std::move(members)});
    }
    return groups;
}

} // namespace quilltide

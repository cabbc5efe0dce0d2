/*
 * Holds the fixed table of agent tools and looks entries up by id.
 */
#include "refine/skills/skillframework.h"

namespace quilltide {

const QList<SkillFramework> &SkillFramework::all() {
    static const QList<SkillFramework> table = {
        {QStringLiteral("claude-code"), QStringLiteral("Claude Code"), {}},
        {QStringLiteral("codex"),
         QStringLiteral("Codex CLI"),
         {{QStringLiteral("agents/openai.yaml"), QStringLiteral("openai.yaml")}}},
        {QStringLiteral("opencode"), QStringLiteral("OpenCode"), {}},
        {QStringLiteral("hermes"), QStringLiteral("Hermes Agent"), {}},
    };
    return table;
}

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// until the program ends and the caller must not delete it.
const SkillFramework *SkillFramework::find(const QString &id) {
    for (const SkillFramework &framework : all())
        if (framework.id == id)
            return &framework;
    return nullptr;
}

} // namespace quilltide

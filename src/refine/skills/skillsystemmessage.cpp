/*
 * Builds the system message by plain concatenation: an opening phrase, the domain, two fixed
 * blocks of instructions with the indented front-matter lines between them, and the description.
 * No placeholders are replaced, so a "%1" typed by the user stays as it is.
 */
#include "refine/skills/skillsystemmessage.h"

namespace quilltide {

namespace {

// Begins with a blank because it continues the sentence that ends in the domain, and ends with a
// break so that the first field starts its own line.
constexpr char kBeforeFields[] =
    " open standard.\n"
    "\n"
    "Generate a complete SKILL.md file for an AI agent skill based on the description below.\n"
    "\n"
    "SKILL.md FORMAT:\n"
    "- Start with a YAML frontmatter block (between --- delimiters)\n"
    "- Include these frontmatter fields exactly as provided:\n";

// The leading break closes the last field, since join() adds none after it. The dashes are not
// ASCII, hence fromUtf8() where the blocks are joined.
constexpr char kAfterFields[] =
    "\n"
    "- After the closing ---, write the markdown body\n"
    "\n"
    "MARKDOWN BODY STRUCTURE:\n"
    "1. A short description paragraph that ends with trigger phrases starting with \"Use "
    "when...\"\n"
    "2. ## Overview \u2014 what the skill does and why it exists\n"
    "3. ## Instructions \u2014 numbered step-by-step instructions the agent must follow\n"
    "4. ## Examples \u2014 2-3 concrete usage examples\n"
    "5. ## Edge Cases \u2014 known limitations or failure modes to handle\n"
    "\n"
    "RULES:\n"
    "- Output ONLY the raw SKILL.md content. No prose, no explanation, no code fences.\n"
    "- Start your response with --- (the opening YAML frontmatter delimiter)\n"
    "- Keep the file under 500 lines\n"
    "- Be precise and actionable; write for an AI agent, not a human reader\n"
    "\n"
    "SKILL DESCRIPTION:\n";

} // namespace

QString skillSystemMessage(const QStringList &frontMatterLines, const QString &description) {
    QStringList indented;
    indented.reserve(frontMatterLines.size());
    for (const QString &line : frontMatterLines)
        indented.append(QStringLiteral("  ") + line);
    return QStringLiteral("You are an expert AI agent skill author following the ") +
           QLatin1String(kAgentSkillsDomain) + QString::fromUtf8(kBeforeFields) +
           indented.join(QLatin1Char('\n')) + QString::fromUtf8(kAfterFields) + description;
}

} // namespace quilltide

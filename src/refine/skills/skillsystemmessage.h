#pragma once

#include <QString>
#include <QStringList>

namespace quilltide {

// The web domain under which the open agent-skills format is published.
inline constexpr char kAgentSkillsDomain[] = "agentskills.io";

// The generator's system message: the fixed instructions with the front-matter lines, each
// indented by two blanks, and the description exactly as typed at the very end.
QString skillSystemMessage(const QStringList &frontMatterLines, const QString &description);

} // namespace quilltide

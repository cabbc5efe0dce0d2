#pragma once

#include <QString>
#include <QStringList>

namespace quilltide {

// Where a SKILL.md breaks the open agent-skills format: its front matter (present, valid YAML,
// known keys, a well-formed name matching the package folder, a description of 1 to 1,024
// characters) and a body of at most 500 lines. Warnings only: nothing is refused.
class SkillStandardCheck final {
public:
    static constexpr int kMaxNameLength = 64;
    static constexpr int kMaxDescriptionLength = 1024;
    static constexpr int kMaxBodyLines = 500;

    // The warnings for `content`, in a fixed order; empty when it follows the format.
    static QStringList warnings(const QString &content, const QString &folderName);
};

} // namespace quilltide

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quilltide {

// The optional details a user may give for a generated skill, as typed.
struct SkillDetails {
    QString author;
    QString version = QStringLiteral("1.0.0");
    QString tagsText;
    QString license = QStringLiteral("MIT");
    QString allowedTools;

    bool operator==(const SkillDetails &) const = default;
};

// The front-matter values asked of the model, taken from the details when generation starts.
struct SkillMetadata {
    QString name; // always empty: the model names the skill
    std::optional<QString> author;
    std::optional<QString> version;
    // Absent for an empty tags text; may be an empty list when it holds only separators.
    std::optional<QStringList> tags;
    std::optional<QString> license;
    std::optional<QString> allowedTools;

    static SkillMetadata fromDetails(const SkillDetails &details);
    // "name: " first, then each present value, in the order the model is asked for them;
    // author, version and tags indented under a "metadata:" line.
    QStringList frontMatterLines() const;
};

} // namespace quilltide

#pragma once

#include "model/records.h"

#include <QString>
#include <QStringList>

namespace quilltide {

// Turns a model's answer into a skill package: the skill's name read from the answer's front
// matter, SKILL.md holding the answer as received, and the extra files of the chosen tools.
class SkillPackageBuilder final {
public:
    static constexpr char kFallbackName[] = "my-skill";

    // The name from the first "name:" line after the first "---" line, made kebab-case;
    // "my-skill" when there is none or nothing is left of it.
    static QString deriveName(const QString &answer);
    // Lower case; every character but a-z, 0-9 and "-" becomes "-"; runs of "-" collapse;
    // one "-" at either end is dropped; cut to SkillStandardCheck::kMaxNameLength characters.
    // May return "".
    static QString normaliseName(const QString &name);
    // "my-skill" -> "My Skill".
    static QString displayName(const QString &name);
    // The Codex CLI interface file naming the skill as `displayName`.
    static QString codexInterface(const QString &displayName);

    // The package for `name` (normalised again) with the frameworks' files in selection order;
    // an extra file whose path is already in the package is not added twice.
    static SkillPackage build(const QString &name, const QString &answer,
                              const QStringList &frameworkIds);
};

} // namespace quilltide

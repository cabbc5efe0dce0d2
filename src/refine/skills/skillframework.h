#pragma once

#include <QList>
#include <QString>

namespace quilltide {

// An agent tool a skill can be generated for, with the files it needs beside SKILL.md.
struct SkillFramework {
    struct ExtraFile {
        QString path; // relative to the skill's folder
        QString label;
    };

    QString id;
    QString label;
    QList<ExtraFile> extraFiles;

    // The fixed table, in the order the generator offers them.
    static const QList<SkillFramework> &all();
    // nullptr for an unknown id.
    static const SkillFramework *find(const QString &id);
};

} // namespace quilltide

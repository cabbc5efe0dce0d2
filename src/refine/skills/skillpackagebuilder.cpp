#include "refine/skills/skillpackagebuilder.h"

#include "refine/skills/skillframework.h"
#include "refine/skills/skillstandardcheck.h"

#include <algorithm>

namespace quilltide {

namespace {

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
}

// The text of `line` between `from` and the end of that line.
QString restOfLine(const QString &text, qsizetype from) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    return text.mid(from, end < 0 ? -1 : end - from);
}

// The files a framework adds, generated for the package `name`.
QString extraFileContent(const QString &frameworkPath, const QString &name) {
    if (frameworkPath == QLatin1StringView("agents/openai.yaml"))
        return SkillPackageBuilder::codexInterface(SkillPackageBuilder::displayName(name));
    return {};
}

} // namespace

QString SkillPackageBuilder::deriveName(const QString &answer) {
    const QStringView text(answer);
    qsizetype lineStart = 0;
    bool afterOpening = false;
    while (lineStart <= text.size()) {
        const qsizetype lineEnd = answer.indexOf(QLatin1Char('\n'), lineStart);
        const qsizetype next = lineEnd < 0 ? text.size() + 1 : lineEnd + 1;
        const QStringView line =
            text.mid(lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart);
        if (!afterOpening) {
            afterOpening = line.startsWith(QLatin1StringView("---"));
        } else if (line.startsWith(QLatin1StringView("name:"))) {
            // The value follows on the line, or (as YAML allows) on an indented line below;
            // a line that starts a key of its own is never taken for the name.
            QString value = line.mid(5).trimmed().toString();
            if (value.isEmpty() && next < text.size()) {
                const QString below = restOfLine(answer, next);
                if (below.startsWith(QLatin1Char(' ')) || below.startsWith(QLatin1Char('\t')))
                    value = below.trimmed();
            }
            const QString name = normaliseName(value);
            return name.isEmpty() ? QString::fromLatin1(kFallbackName) : name;
        }
        lineStart = next;
    }
    return QString::fromLatin1(kFallbackName);
}

QString SkillPackageBuilder::normaliseName(const QString &name) {
    const QString lower = name.toLower();
    QString result;
    result.reserve(lower.size());
    for (const QChar c : lower) {
        const QChar mapped = isNameChar(c) ? c : QLatin1Char('-');
        if (mapped == QLatin1Char('-') && result.endsWith(QLatin1Char('-')))
            continue;
        result.append(mapped);
    }
    if (result.startsWith(QLatin1Char('-')))
        result.remove(0, 1);
    // A name is also a folder and file name: longer ones are refused by the standard and by
    // file systems (a 300-character name gave a file name the save dialog would not take).
    if (result.size() > SkillStandardCheck::kMaxNameLength)
        result.truncate(SkillStandardCheck::kMaxNameLength);
    if (result.endsWith(QLatin1Char('-')))
        result.chop(1);
    return result;
}

QString SkillPackageBuilder::displayName(const QString &name) {
    QStringList pieces = name.split(QLatin1Char('-'));
    for (QString &piece : pieces)
        if (!piece.isEmpty())
            piece[0] = piece.at(0).toUpper();
    return pieces.join(QLatin1Char(' '));
}

QString SkillPackageBuilder::codexInterface(const QString &displayName) {
    return QStringLiteral("interface:\n  display_name: \"") + displayName +
           QStringLiteral("\"\n"
                          "  short_description: \"\"\n"
                          "  brand_color: \"#6366f1\"\n"
                          "\n"
                          "policy:\n"
                          "  allow_implicit_invocation: false\n");
}

SkillPackage SkillPackageBuilder::build(const QString &name, const QString &answer,
                                        const QStringList &frameworkIds) {
    SkillPackage package;
    package.name = normaliseName(name);
    package.files.append(
        {package.name + QStringLiteral("/SKILL.md"), answer, QStringLiteral("SKILL.md")});
    for (const QString &id : frameworkIds) {
        const SkillFramework *framework = SkillFramework::find(id);
        if (!framework)
            continue;
        for (const SkillFramework::ExtraFile &extra : framework->extraFiles) {
            const QString path = package.name + QLatin1Char('/') + extra.path;
            const bool present =
                std::any_of(package.files.cbegin(), package.files.cend(),
                            [&path](const SkillFile &f) { return f.path == path; });
            if (!present)
                package.files.append(
                    {path, extraFileContent(extra.path, package.name), extra.label});
        }
    }
    return package;
}

} // namespace quilltide

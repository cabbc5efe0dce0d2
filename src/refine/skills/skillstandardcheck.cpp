/*
 * Checks the text of a SKILL.md in stages and gathers readable warnings in one list. The text is
 * first split at its delimiter lines into front matter and body; if that fails, the check ends
 * with a single warning. The front matter then goes through yaml-cpp, and the helpers append to
 * the same list, so the order of the calls is the order of the warnings. The body is only counted
 * in lines.
 */
#include "refine/skills/skillstandardcheck.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <optional>

namespace quilltide {

namespace {

struct Split {
    QString frontMatter;
    QString body;
};

// Trailing blanks, and the carriage return of a CRLF file, are tolerated because the trimmed line
// is compared; the second test turns down an indented "---". A longer run such as "----" is no
// delimiter.
bool isDelimiter(QStringView line) {
    return line.trimmed() == QLatin1StringView("---") && line.startsWith(QLatin1StringView("---"));
}

// The front matter between an opening "---" first line and the next "---" line, and the body
// after it; nullopt when either delimiter is missing.
std::optional<Split> splitFrontMatter(const QString &content) {
    const qsizetype firstEnd = content.indexOf(QLatin1Char('\n'));
    if (firstEnd < 0 || !isDelimiter(QStringView(content).left(firstEnd)))
        return std::nullopt;
    qsizetype lineStart = firstEnd + 1;
    while (lineStart <= content.size()) {
        qsizetype lineEnd = content.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = content.size();
        // With "---\nname: a\n---\nBody", firstEnd is 3 and the closing line starts at 12, so the
        // front matter is the 8 characters "name: a\n" and the body starts at 16. When the closing
        // line ends the text without a break, mid() starts past the end and the body is empty.
        if (isDelimiter(QStringView(content).mid(lineStart, lineEnd - lineStart)))
            return Split{content.mid(firstEnd + 1, lineStart - firstEnd - 1),
                         content.mid(lineEnd + 1)};
        // After a last line without a break this is size + 1, which ends the loop.
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

// Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair uses up one
// character of a limit, not two.
qsizetype characters(const QString &text) {
    return text.toUcs4().size();
}

// A final break ends the last line and does not begin another: "a\nb" and "a\nb\n" both give 2.
qsizetype lineCount(const QString &body) {
    if (body.isEmpty())
        return 0;
    const qsizetype breaks = body.count(QLatin1Char('\n'));
    return body.endsWith(QLatin1Char('\n')) ? breaks : breaks + 1;
}

const QStringList &allowedKeys() {
    static const QStringList keys = {
        QStringLiteral("name"),     QStringLiteral("description"),
        QStringLiteral("license"),  QStringLiteral("compatibility"),
        QStringLiteral("metadata"), QStringLiteral("allowed-tools"),
    };
    return keys;
}

QString scalarText(const YAML::Node &node) {
    return QString::fromStdString(node.Scalar());
}

void checkName(const YAML::Node &node, const QString &folderName, QStringList &out) {
    if (!node || node.IsNull()) {
        out.append(QStringLiteral("The front matter has no name"));
        return;
    }
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    const QString name = node.IsScalar() ? scalarText(node) : QString();
    // An ill-formed name gets this one warning and returns, so it is not also reported as
    // differing from the folder.
    if (!node.IsScalar() || characters(name) > SkillStandardCheck::kMaxNameLength ||
        !pattern.match(name).hasMatch()) {
        out.append(QStringLiteral("The name must be 1 to 64 lower-case letters, digits and single "
                                  "hyphens, not starting or ending with a hyphen"));
        return;
    }
    if (name != folderName)
        out.append(
            QStringLiteral("The name \"%1\" is not the folder name \"%2\"").arg(name, folderName));
}

void checkDescription(const YAML::Node &node, QStringList &out) {
    if (!node || node.IsNull()) {
        out.append(QStringLiteral("The front matter has no description"));
        return;
    }
    if (!node.IsScalar()) {
        out.append(QStringLiteral("The description must be text"));
        return;
    }
    const QString description = scalarText(node);
    // A bare "description:" is null and was caught above; a quoted empty or blank text arrives
    // here.
    if (description.trimmed().isEmpty())
        out.append(QStringLiteral("The description is empty"));
    else if (characters(description) > SkillStandardCheck::kMaxDescriptionLength)
        out.append(QStringLiteral("The description is longer than 1,024 characters (%1)")
                       .arg(characters(description)));
}

void checkFrontMatter(const QString &frontMatter, const QString &folderName, QStringList &out) {
    YAML::Node root;
    try {
        root = YAML::Load(frontMatter.toStdString());
    } catch (const YAML::Exception &error) {
        out.append(QStringLiteral("The front matter is not valid YAML: %1")
                       .arg(QString::fromStdString(error.msg)));
        return;
    }
    // Empty front matter loads as a null node and ends here, so the lookups below can rely on a
    // map.
    if (!root.IsMap()) {
        out.append(QStringLiteral("The front matter is not a list of fields"));
        return;
    }
    // Looking a key up in a const node never inserts it.
    const YAML::Node &fields = root;
    checkName(fields["name"], folderName, out);
    checkDescription(fields["description"], out);
    for (const auto &field : fields) {
        const QString key =
            field.first.IsScalar() ? scalarText(field.first) : QStringLiteral("(not text)");
        // The comparison is case-sensitive: "Name: x" is reported here as unknown and above as a
        // missing name.
        if (!allowedKeys().contains(key))
            out.append(QStringLiteral("Unknown front-matter field \"%1\"").arg(key));
    }
}

} // namespace

QStringList SkillStandardCheck::warnings(const QString &content, const QString &folderName) {
    QStringList out;
    const std::optional<Split> split = splitFrontMatter(content);
    if (!split) {
        out.append(QStringLiteral("No front matter: the file must start with a YAML block "
                                  "between two \"---\" lines"));
        return out;
    }
    checkFrontMatter(split->frontMatter, folderName, out);
    const qsizetype lines = lineCount(split->body);
    if (lines > kMaxBodyLines)
        out.append(QStringLiteral("The body is longer than 500 lines (%1)").arg(lines));
    return out;
}

} // namespace quilltide

/*
 * Turns the details typed by the user into optional front-matter values, and prints the values
 * that are present as lines of text. Surrounding spaces are dropped and a blank field counts as
 * absent, so no line is printed for it.
 */
#include "refine/skills/skilldetails.h"

namespace quilltide {

namespace {

std::optional<QString> trimmedOrAbsent(const QString &field) {
    const QString trimmed = field.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

SkillMetadata SkillMetadata::fromDetails(const SkillDetails &details) {
    SkillMetadata metadata;
    metadata.author = trimmedOrAbsent(details.author);
    metadata.version = trimmedOrAbsent(details.version);
    metadata.license = trimmedOrAbsent(details.license);
    metadata.allowedTools = trimmedOrAbsent(details.allowedTools);
    // Blank pieces are skipped: "a, ,b" gives the tags a and b. A text of "," alone gives a
    // present but empty list.
    if (!details.tagsText.isEmpty()) {
        QStringList tags;
        for (const QString &piece : details.tagsText.split(QLatin1Char(','))) {
            const QString tag = piece.trimmed();
            if (!tag.isEmpty())
                tags.append(tag);
        }
        metadata.tags = tags;
    }
    return metadata;
}

QStringList SkillMetadata::frontMatterLines() const {
    QStringList lines{QStringLiteral("name: ") + name};
    // The standard allows author, version and tags only inside "metadata"; at the top level
    // the skill's own check (and other agents' loaders) flag them as unknown fields.
    QStringList metadata;
    if (author)
        metadata.append(QStringLiteral("  author: ") + *author);
    if (version)
        metadata.append(QStringLiteral("  version: ") + *version);
    // An empty list is treated like an absent one, which also keeps a lone "metadata:" line from
    // appearing when nothing else is nested there.
    if (tags && !tags->isEmpty())
        metadata.append(QStringLiteral("  tags: [") + tags->join(QStringLiteral(", ")) +
                        QLatin1Char(']'));
    if (!metadata.isEmpty())
        lines << QStringLiteral("metadata:") << metadata;
    if (license)
        lines.append(QStringLiteral("license: ") + *license);
    if (allowedTools)
        lines.append(QStringLiteral("allowed-tools: ") + *allowedTools);
    return lines;
}

} // namespace quilltide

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
    if (author)
        lines.append(QStringLiteral("author: ") + *author);
    if (version)
        lines.append(QStringLiteral("version: ") + *version);
    if (tags && !tags->isEmpty())
        lines.append(QStringLiteral("tags: [") + tags->join(QStringLiteral(", ")) +
                     QLatin1Char(']'));
    if (license)
        lines.append(QStringLiteral("license: ") + *license);
    if (allowedTools)
        lines.append(QStringLiteral("allowed-tools: ") + *allowedTools);
    return lines;
}

} // namespace quilltide

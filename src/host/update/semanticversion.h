#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quilltide {

// A semantic version (MAJOR.MINOR.PATCH, optional pre-release, build metadata ignored) with
// the standard precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
class SemanticVersion final {
public:
    // Leading "v" characters are dropped; nullopt when the rest is not a semantic version.
    static std::optional<SemanticVersion> parse(const QString &text);

    // Negative, zero or positive as this version is lower than, equal to or higher than other.
    int compare(const SemanticVersion &other) const;
    bool operator<(const SemanticVersion &other) const { return compare(other) < 0; }
    bool operator==(const SemanticVersion &other) const { return compare(other) == 0; }

    // The version without its "v" and build metadata.
    QString toString() const;

private:
    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_patch = 0;
    QStringList m_preRelease;
};

} // namespace quilltide

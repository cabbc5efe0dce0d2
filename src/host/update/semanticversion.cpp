/*
 * Parses, orders and prints semantic versions, so that an update can be told from the running
 * version. Parsing is strict about the three numbers and the pre-release identifiers, which lets
 * the comparison work on the identifier texts without converting them. Build metadata is accepted
 * but not stored, so it affects neither order nor output.
 */
#include "host/update/semanticversion.h"

#include <QRegularExpression>

namespace quilltide {

namespace {

// isDigit() also accepts digits of other scripts, hence the ASCII limit.
bool isNumeric(const QString &identifier) {
    for (const QChar c : identifier) {
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text) {
    static const QRegularExpression kPattern(
        QStringLiteral("^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
                       "(?:-((?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[A-"
                       "Za-z-][0-9A-Za-z-]*))*))?"
                       "(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?$"));
    QString rest = text.trimmed();
    // Repeated prefixes go too: "vv1.2.3" reads as 1.2.3.
    while (rest.startsWith(QLatin1Char('v')))
        rest.remove(0, 1);
    const QRegularExpressionMatch match = kPattern.match(rest);
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    bool ok = true;
    // The pattern sets no length limit, so a number above 18446744073709551615 matches but fails
    // here.
    version.m_major = match.captured(1).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    version.m_minor = match.captured(2).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    version.m_patch = match.captured(3).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (match.hasCaptured(4) && !match.captured(4).isEmpty())
        version.m_preRelease = match.captured(4).split(QLatin1Char('.'));
    return version;
}

int SemanticVersion::compare(const SemanticVersion &other) const {
    for (const auto &[mine, theirs] :
         {std::pair{m_major, other.m_major}, std::pair{m_minor, other.m_minor},
          std::pair{m_patch, other.m_patch}}) {
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    // A release ranks above any of its pre-releases.
    if (m_preRelease.isEmpty() || other.m_preRelease.isEmpty())
        return int(m_preRelease.isEmpty()) - int(other.m_preRelease.isEmpty());
    for (qsizetype i = 0; i < m_preRelease.size() && i < other.m_preRelease.size(); ++i) {
        const QString &mine = m_preRelease.at(i);
        const QString &theirs = other.m_preRelease.at(i);
        if (mine == theirs)
            continue;
        const bool mineNumeric = isNumeric(mine);
        const bool theirsNumeric = isNumeric(theirs);
        // Comparing by length first puts "beta.2" before "beta.10", and a long identifier cannot
        // overflow.
        if (mineNumeric && theirsNumeric) {
            // Numeric identifiers have no leading zeros, so the longer one is larger.
            if (mine.size() != theirs.size())
                return mine.size() < theirs.size() ? -1 : 1;
            return mine < theirs ? -1 : 1;
        }
        // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-alpha.
        if (mineNumeric != theirsNumeric)
            return mineNumeric ? -1 : 1;
        return mine < theirs ? -1 : 1;
    }
    // The shared identifiers are equal here, so the longer list wins: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    if (m_preRelease.size() == other.m_preRelease.size())
        return 0;
    return m_preRelease.size() < other.m_preRelease.size() ? -1 : 1;
}

// Gives the normal form: "v1.4.0-beta.2+7" was parsed without its prefix and metadata and prints
// as "1.4.0-beta.2".
QString SemanticVersion::toString() const {
    QString text = QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
    if (!m_preRelease.isEmpty())
        text += QLatin1Char('-') + m_preRelease.join(QLatin1Char('.'));
    return text;
}

} // namespace quilltide

/*
 * Picks the folder for the user's data from environment variables and derives the file paths
 * inside it. resolveDataDir() tries the override first and then the platform's location. The path
 * methods only join strings, and nothing here creates a folder or checks that one exists.
 */
#include "host/datapaths.h"

#include "host/appidentity.h"

#include <QDir>

namespace quilltide {

namespace {

QString envPath(const char *name) {
    return QDir::fromNativeSeparators(qEnvironmentVariable(name));
}

} // namespace

std::optional<QString> DataPaths::resolveDataDir() {
    const QString overridden = envPath("QUILLTIDE_DATA_DIR");
    // A relative override is accepted and resolved against the current working directory, so the
    // result is absolute either way.
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());

    const QString home = envPath("HOME");
#if defined(Q_OS_MACOS)
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return std::nullopt;
    return QDir::cleanPath(home + QStringLiteral("/Library/Application Support/") +
                           identity::bundleIdentifier());
#else
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    QString base = envPath("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        // HOME matters only for this fallback: with XDG_DATA_HOME=/srv/data the folder is found
        // even when HOME is unset.
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return std::nullopt;
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QLatin1Char('/') + identity::bundleIdentifier());
#endif
}

DataPaths::DataPaths(QString dataDir)
    : m_dataDir(std::move(dataDir)) {}

QString DataPaths::databaseFile() const {
    return m_dataDir + QStringLiteral("/quilltide.db");
}
QString DataPaths::vaultFile() const {
    return m_dataDir + QStringLiteral("/vault.hold");
}
QString DataPaths::saltFile() const {
    return m_dataDir + QStringLiteral("/salt.txt");
}
QString DataPaths::logFile() const {
    return m_dataDir + QStringLiteral("/quilltide.log");
}
QString DataPaths::localStorageFile() const {
    return m_dataDir + QStringLiteral("/local-storage.json");
}

} // namespace quilltide

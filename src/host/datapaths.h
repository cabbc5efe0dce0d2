#pragma once

#include <QString>

#include <optional>

namespace quilltide {

// Where the application keeps its files: the per-user data folder and the names inside it.
class DataPaths final {
public:
    // $QUILLTIDE_DATA_DIR when set; otherwise the folder named after the bundle identifier in
    // the platform's per-user data location. nullopt when no such location can be found.
    static std::optional<QString> resolveDataDir();

    explicit DataPaths(QString dataDir);

    const QString &dataDir() const { return m_dataDir; }
    QString databaseFile() const;
    QString vaultFile() const;
    QString saltFile() const;
    QString logFile() const;
    QString localStorageFile() const;

private:
    QString m_dataDir;
};

} // namespace quilltide

#pragma once

#include "host/datapaths.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace quilltide::test {

// A fresh data folder for one test: QUILLTIDE_DATA_DIR points at it (and a private
// XDG_RUNTIME_DIR exists) until the fixture is destroyed, when both are restored.
class TempDataDir final {
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    bool isValid() const { return m_root.isValid(); }
    // The data folder itself (created).
    QString path() const;
    // A scratch folder beside the data folder, outside the file-system scope.
    QString outsidePath() const;
    DataPaths paths() const { return DataPaths(path()); }

private:
    QTemporaryDir m_root;
    QByteArray m_previousDataDir;
    bool m_hadDataDir = false;
    QByteArray m_previousRuntimeDir;
    bool m_hadRuntimeDir = false;
};

} // namespace quilltide::test

/*
 * Points the process's data folder and runtime folder at a temporary tree while an object lives.
 * The constructor records both environment variables before changing them and the destructor puts
 * that state back, so nested objects must be destroyed in reverse order.
 */
#include "tempdatadir.h"

#include <QDir>
#include <QFile>

namespace quilltide::test {

TempDataDir::TempDataDir() {
    // An unset and an empty variable both read as an empty array, so the flag is what tells the
    // destructor whether to set or unset.
    m_hadDataDir = qEnvironmentVariableIsSet("QUILLTIDE_DATA_DIR");
    m_previousDataDir = qgetenv("QUILLTIDE_DATA_DIR");
    m_hadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    m_previousRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!m_root.isValid())
        return;
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("outside"));
    root.mkpath(QStringLiteral("runtime"));
    // The XDG base directory rules require mode 0700 for the runtime folder.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUILLTIDE_DATA_DIR", QFile::encodeName(path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
}

TempDataDir::~TempDataDir() {
    if (m_hadDataDir)
        qputenv("QUILLTIDE_DATA_DIR", m_previousDataDir);
    else
        qunsetenv("QUILLTIDE_DATA_DIR");
    if (m_hadRuntimeDir)
        qputenv("XDG_RUNTIME_DIR", m_previousRuntimeDir);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

QString TempDataDir::path() const {
    return QDir(m_root.path()).filePath(QStringLiteral("data"));
}

QString TempDataDir::outsidePath() const {
    return QDir(m_root.path()).filePath(QStringLiteral("outside"));
}

} // namespace quilltide::test

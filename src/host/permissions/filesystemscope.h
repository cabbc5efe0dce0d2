#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quilltide {

// Decides which paths the file-system service may touch: the data folder, the Downloads
// folder and whatever the user picked in a file dialog.
class FileSystemScope final {
public:
    // An empty downloadsDir means there is no Downloads folder to grant.
    FileSystemScope(QString dataDir, QString downloadsDir);

    // A file or folder the user picked in an open or save dialog; a folder grants everything
    // below it. The pick is resolved now, so later changes to links cannot widen it.
    void grant(const QString &pickedPath);
    // A file the user chose in a save dialog: inside the scope until one write takes it.
    void grantOneWrite(const QString &pickedPath);
    // Ends the one-write grant that covers `path`; a write calls it once it has the path.
    void takeOneWrite(const QString &path);

    // The physical absolute path, symlinks resolved, when it lies inside the scope. Callers
    // must operate on this path rather than the one they were given.
    std::optional<QString> resolve(const QString &path) const;

    // nullopt when the path lies inside the scope, otherwise the message to fail with.
    std::optional<QString> refusal(const QString &path) const;

private:
    struct Grant {
        QString path;
        bool folder = false;
        bool oneWrite = false;
    };

    QString m_dataDir;
    QString m_downloadsDir;
    std::vector<Grant> m_grants;
};

} // namespace quilltide

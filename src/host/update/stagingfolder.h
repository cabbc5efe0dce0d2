#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quilltide {

// A hidden folder for an update's files, made from a template path ("…/.quilltide-update-
// XXXXXX"), and removed however the update ends - also where the old bundle left folders
// without write rights.
class StagingFolder final {
public:
    // Throws Error ("Not enough free space in …" on a full disk).
    explicit StagingFolder(const QString &templatePath);
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    QString path() const { return m_dir.path(); }

    // Removes a folder tree this user made, opening up read-only folders in it first.
    static void removeTree(const QString &path);

private:
    QTemporaryDir m_dir;
};

} // namespace quilltide

/*
 * Creates a temporary folder and, on destruction, deletes its whole tree through removeTree, which
 * can also be called alone and does nothing when the path is missing or is not a directory.
 */
#include "host/update/stagingfolder.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quilltide {

StagingFolder::StagingFolder(const QString &templatePath)
    : m_dir(templatePath) {
    // Removal is left to the destructor, so Qt's own cleanup is switched off.
    m_dir.setAutoRemove(false);
    if (!m_dir.isValid()) {
        const QString where = QDir::toNativeSeparators(QFileInfo(templatePath).absolutePath());
        throw Error(m_dir.errorString().contains(QLatin1String("space"), Qt::CaseInsensitive)
                        ? QStringLiteral("Not enough free space in %1").arg(where)
                        : QStringLiteral("Cannot create a folder for the update in %1: %2")
                              .arg(where, m_dir.errorString()));
    }
}

StagingFolder::~StagingFolder() {
    removeTree(m_dir.path());
}

void StagingFolder::removeTree(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat does not follow links, so a link to a folder returns here and its target keeps its
    // mode. Otherwise the owner's rights are added, for example 0555 becomes 0755, because the
    // entries could not be listed or deleted without them.
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    ::chmod(native.constData(), (status.st_mode & 07777) | S_IRWXU);
    const QFileInfoList children = QDir(path).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &child : children)
        removeTree(child.filePath());
    QDir(path).removeRecursively();
}

} // namespace quilltide

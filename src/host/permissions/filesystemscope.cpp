#include "host/permissions/filesystemscope.h"

#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace quilltide {

namespace {

QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString &dir, const QString &name) {
    return dir == QLatin1StringView("/") ? dir + name : dir + QLatin1Char('/') + name;
}

// Resolves an absolute path the way the kernel walks it, so that ".." after a symlink leaves
// from the link's target, not from the folder holding the link. Components that do not exist
// cannot be links, so from the first missing one on the rest is taken lexically.
std::optional<QString> physicalPath(const QString &path) {
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    QString current = QStringLiteral("/");
    int missing = 0; // trailing components of `current` that do not exist on disk
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1StringView(".")) {
            continue;
        }
        if (component == QLatin1StringView("..")) {
            if (missing > 0) {
                --missing;
            }
            current = parentOf(current);
            continue;
        }
        const QString candidate = joined(current, component);
        if (missing > 0) {
            current = candidate;
            ++missing;
            continue;
        }
        const QFileInfo info(candidate);
        if (info.exists()) {
            current = info.canonicalFilePath();
            if (current.isEmpty()) {
                return std::nullopt;
            }
        } else if (info.isSymLink()) {
            // Dangling or looping: where it would lead is not ours to guess.
            return std::nullopt;
        } else {
            current = candidate;
            missing = 1;
        }
    }
    return current;
}

std::optional<QString> resolvedRoot(const QString &dir) {
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return physicalPath(QFileInfo(dir).absoluteFilePath());
}

bool isWithin(const QString &path, const QString &root) {
    if (root == QLatin1StringView("/")) {
        return true;
    }
    return path == root || (path.startsWith(root) && path[root.size()] == QLatin1Char('/'));
}

} // namespace

FileSystemScope::FileSystemScope(QString dataDir, QString downloadsDir)
    : m_dataDir(std::move(dataDir))
    , m_downloadsDir(std::move(downloadsDir)) {}

void FileSystemScope::grant(const QString &pickedPath) {
    const auto resolved = physicalPath(pickedPath);
    if (!resolved) {
        return;
    }
    const Grant entry{*resolved, QFileInfo(*resolved).isDir()};
    for (Grant &existing : m_grants) {
        if (existing.path == entry.path && existing.folder == entry.folder) {
            existing.oneWrite = false;
            return;
        }
    }
    m_grants.push_back(entry);
}

void FileSystemScope::grantOneWrite(const QString &pickedPath) {
    const auto resolved = physicalPath(pickedPath);
    if (!resolved) {
        return;
    }
    for (const Grant &existing : m_grants) {
        if (existing.path == *resolved && !existing.folder) {
            return; // already granted for good
        }
    }
    m_grants.push_back(Grant{*resolved, false, true});
}

void FileSystemScope::takeOneWrite(const QString &path) {
    const auto resolved = physicalPath(path);
    if (!resolved) {
        return;
    }
    std::erase_if(m_grants, [&resolved](const Grant &entry) {
        return entry.oneWrite && entry.path == *resolved;
    });
}

std::optional<QString> FileSystemScope::resolve(const QString &path) const {
    const auto resolved = physicalPath(path);
    if (!resolved) {
        return std::nullopt;
    }
    // Roots are resolved on every check: the data folder may not exist yet when the scope is
    // built, and may sit below a symlinked folder such as /tmp.
    for (const QString *root : {&m_dataDir, &m_downloadsDir}) {
        const auto rootPath = resolvedRoot(*root);
        if (rootPath && isWithin(*resolved, *rootPath)) {
            return resolved;
        }
    }
    for (const Grant &entry : m_grants) {
        if (entry.folder ? isWithin(*resolved, entry.path) : *resolved == entry.path) {
            return resolved;
        }
    }
    return std::nullopt;
}

std::optional<QString> FileSystemScope::refusal(const QString &path) const {
    if (resolve(path)) {
        return std::nullopt;
    }
    return QStringLiteral("Path not allowed by the file-system scope: %1").arg(path);
}

} // namespace quilltide

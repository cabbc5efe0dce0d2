#pragma once

#include <QSet>
#include <QString>

namespace quilltide {

// File and folder names for an exported history. A chat's name comes from its title and the
// start of its id, so it stays the same from one export to the next (small diffs when the
// folder lives in git) and two chats with one title still get two files. Names are safe on any
// file system: no path separators or characters Windows refuses, no control characters, no
// leading dot, and well under the 255 bytes a name may have.
class ExportFileNames final {
public:
    // The title as a name part: unsafe characters become "-", spaces are collapsed, leading
    // dots and trailing dots or spaces are dropped, cut to `maxBytes` at a character boundary.
    // "untitled" when nothing is left.
    static QString safePart(const QString &title, qsizetype maxBytes = 80);

    // "<title> (<first 8 of id>).md", unique among the names taken so far in this folder
    // (compared without letter case, as some file systems do); the full id breaks a tie.
    QString chatFileName(const QString &title, const QString &id);
    // A folder's name, unique among the folder names given so far.
    QString folderName(const QString &name);

private:
    QString unique(const QString &base, const QString &suffix, QSet<QString> &taken,
                   const QString &tieBreak);

    QSet<QString> m_files;
    QSet<QString> m_folders;
};

} // namespace quilltide

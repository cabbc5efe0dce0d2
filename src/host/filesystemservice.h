#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quilltide {

struct DirEntry {
    QString name;
    bool isDirectory = false;
    bool isFile = false;
    bool isSymlink = false;
};

// File access limited to the data folder, Downloads and what the user picked in a dialog.
// Every operation fails with Error when the path is outside that scope, touching nothing.
class FileSystemService {
public:
    virtual ~FileSystemService() = default;

    virtual QCoro::Task<bool> exists(QString path) = 0;
    // Creates the folder; with `recursive` its missing parents too.
    virtual QCoro::Task<> makeDirectory(QString path, bool recursive) = 0;
    virtual QCoro::Task<QString> readTextFile(QString path) = 0;
    virtual QCoro::Task<QByteArray> readFile(QString path) = 0;
    // Writes atomically: readers see the old or the new content, never a mix.
    virtual QCoro::Task<> writeTextFile(QString path, QString text) = 0;
    virtual QCoro::Task<> writeFile(QString path, QByteArray bytes) = 0;
    // Removes a file or an empty folder; with `recursive` a folder and its content.
    virtual QCoro::Task<> remove(QString path, bool recursive) = 0;
    virtual QCoro::Task<QList<DirEntry>> listDirectory(QString path) = 0;
};

} // namespace quilltide

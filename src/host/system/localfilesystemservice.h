#pragma once

#include "host/filesystemservice.h"
#include "host/permissions/filesystemscope.h"

#include <memory>

namespace quilltide {

// FileSystemService on the local disk. Work runs on the worker pool; the scope is shared with
// the dialog service, which grants the paths the user picks.
class LocalFileSystemService final : public FileSystemService {
public:
    explicit LocalFileSystemService(std::shared_ptr<FileSystemScope> scope);

    QCoro::Task<bool> exists(QString path) override;
    QCoro::Task<> makeDirectory(QString path, bool recursive) override;
    QCoro::Task<QString> readTextFile(QString path) override;
    QCoro::Task<QByteArray> readFile(QString path) override;
    QCoro::Task<> writeTextFile(QString path, QString text) override;
    QCoro::Task<> writeFile(QString path, QByteArray bytes) override;
    QCoro::Task<> remove(QString path, bool recursive) override;
    QCoro::Task<QList<DirEntry>> listDirectory(QString path) override;

private:
    std::shared_ptr<FileSystemScope> m_scope;
};

} // namespace quilltide

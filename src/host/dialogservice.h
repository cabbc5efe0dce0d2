#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

enum class DialogKind { Info, Warning, Error };

struct FileFilter {
    QString name;
    QStringList extensions; // without dots, e.g. "zip"
};

struct FileDialogOptions {
    QString title;
    QString defaultPath;
    QList<FileFilter> filters;
    bool directory = false; // pick a folder instead of a file
};

// Native message boxes and file choosers. Picked paths join the file-system scope.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Yes/No question; true for Yes.
    virtual QCoro::Task<bool> ask(QString message, QString title, DialogKind kind) = 0;
    // Ok/Cancel question; true for Ok.
    virtual QCoro::Task<bool> confirm(QString message, QString title, DialogKind kind) = 0;
    virtual QCoro::Task<> message(QString message, QString title, DialogKind kind) = 0;
    // nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;
};

} // namespace quilltide

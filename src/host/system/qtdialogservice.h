#pragma once

#include "host/dialogservice.h"
#include "host/permissions/filesystemscope.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quilltide {

// DialogService with Qt's window-modal message boxes and file choosers. A path the user picks
// is granted to the file-system scope.
class QtDialogService final : public DialogService {
public:
    QtDialogService(QWidget *parent, std::shared_ptr<FileSystemScope> scope);

    QCoro::Task<bool> ask(QString message, QString title, DialogKind kind) override;
    QCoro::Task<bool> confirm(QString message, QString title, DialogKind kind) override;
    QCoro::Task<> message(QString message, QString title, DialogKind kind) override;
    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;

private:
    QCoro::Task<std::optional<QString>> chooseFile(FileDialogOptions options, bool save);

    QPointer<QWidget> m_parent;
    std::shared_ptr<FileSystemScope> m_scope;
};

} // namespace quilltide

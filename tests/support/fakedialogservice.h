#pragma once

#include "host/dialogservice.h"
#include "host/permissions/filesystemscope.h"

#include <QList>
#include <QQueue>

#include <memory>
#include <optional>

namespace quilltide::test {

// Dialogs answered in advance so tests never block; every question asked is recorded.
// With no answer queued, ask/confirm answer false and the file choosers cancel. A picked path
// joins `scope` as with the real dialogs (a save target for one write).
class FakeDialogService final : public DialogService {
public:
    struct Shown {
        QString kind; // "ask", "confirm", "message", "open", "save"
        QString message;
        QString title;
    };

    QCoro::Task<bool> ask(QString message, QString title, DialogKind) override {
        shown.append({QStringLiteral("ask"), message, title});
        co_return answers.isEmpty() ? false : answers.dequeue();
    }
    QCoro::Task<bool> confirm(QString message, QString title, DialogKind) override {
        shown.append({QStringLiteral("confirm"), message, title});
        co_return answers.isEmpty() ? false : answers.dequeue();
    }
    QCoro::Task<> message(QString message, QString title, DialogKind) override {
        shown.append({QStringLiteral("message"), message, title});
        co_return;
    }
    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override {
        shown.append({QStringLiteral("open"), QString(), options.title});
        fileOptions.append(options);
        co_return pick(false);
    }
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override {
        shown.append({QStringLiteral("save"), QString(), options.title});
        fileOptions.append(options);
        co_return pick(true);
    }

    std::optional<QString> pick(bool save) {
        if (pickedPaths.isEmpty())
            return std::nullopt;
        std::optional<QString> picked = pickedPaths.dequeue();
        if (picked && scope) {
            if (save)
                scope->grantOneWrite(*picked);
            else
                scope->grant(*picked);
        }
        return picked;
    }

    std::shared_ptr<FileSystemScope> scope;
    QQueue<bool> answers;
    QQueue<std::optional<QString>> pickedPaths;
    QList<Shown> shown;
    // What each file chooser was opened with.
    QList<FileDialogOptions> fileOptions;
};

} // namespace quilltide::test

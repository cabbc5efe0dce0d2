#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quilltide {

class AppCore;
class FileSystemScope;

// `quilltide export --to DIR [--format markdown|json]` and `quilltide import FILE`. The folder
// or file named on the command line is the user's pick: it is granted to the file-system
// service for this run, as a dialog's pick would be. Answers the process exit code.
class ExchangeCommands final {
public:
    struct Io {
        std::function<void(const QString &)> out;
        std::function<void(const QString &)> err;
    };

    ExchangeCommands(AppCore &core, FileSystemScope &scope, Io io);

    static bool isCommand(const QString &word);
    // `arguments` start with the command name.
    QCoro::Task<int> run(QStringList arguments);

private:
    QCoro::Task<int> exportHistory(QStringList arguments);
    QCoro::Task<int> importHistory(QStringList arguments);
    int usageError(const QString &message);

    AppCore &m_core;
    FileSystemScope &m_scope;
    Io m_io;
};

} // namespace quilltide

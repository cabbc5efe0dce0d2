#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quilltide {

class AppCore;

// The scriptable front end: `refine`, `keys`, `history` and `templates` on the same data
// folder, store, database and vault as the window. Answers the process exit code: 0 done,
// 1 the provider or the vault failed, 2 the command line or its input was wrong, 3 `refine
// --strict` stored a result that dropped items of its input.
class CommandLineTool final {
public:
    struct Io {
        std::function<void(const QString &)> out;
        // Output that is UTF-8 already, such as a long JSON listing.
        std::function<void(QByteArrayView)> outUtf8;
        std::function<void(const QString &)> err;
        // The whole standard input; nullopt when it cannot be read.
        std::function<std::optional<QByteArray>()> readInput;
    };

    CommandLineTool(AppCore &core, Io io);

    static bool isCommand(const QString &word);
    // `arguments` start with the command name.
    QCoro::Task<int> run(QStringList arguments);

private:
    QCoro::Task<int> refine(QStringList arguments);
    QCoro::Task<int> keys(QStringList arguments);
    QCoro::Task<int> history(QStringList arguments);
    int templates(const QStringList &arguments);
    int usageError(const QString &message);
    // One line on stderr, once, when a recovery set an unreadable vault aside in this run.
    void reportKeptVault();

    AppCore &m_core;
    Io m_io;
    bool m_reportedKeptVault = false;
};

} // namespace quilltide

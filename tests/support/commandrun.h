#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace quilltide::test {

// What a finished program left behind.
struct CommandResult {
    // -1 when it crashed, was killed or did not start.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool timedOut = false;
};

struct CommandOptions {
    // Empty: the test's own environment.
    QProcessEnvironment environment;
    QByteArray input;
    QString workingDirectory;
    int timeoutMs = 60000;
    // Runs in the child before it starts the program (for example to drop capabilities).
    std::function<void()> childModifier;
};

// Runs a program to its end while this thread's event loop keeps running, so a loopback
// server of the same test can answer it; killed once the time is up.
CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const CommandOptions &options = {});

} // namespace quilltide::test

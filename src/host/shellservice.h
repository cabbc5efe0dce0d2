#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

struct ShellOutput {
    std::optional<int> code; // absent when the program was ended by a signal
    std::optional<int> signal;
    QByteArray stdoutBytes;
    QByteArray stderrBytes;
};

// Runs an allowed program with arguments to completion.
class ShellService {
public:
    virtual ~ShellService() = default;

    // A non-zero exit code is an answer. Fails with Error when the command is outside the
    // shell scope (nothing runs) or the program cannot be started.
    virtual QCoro::Task<ShellOutput> run(QString program, QStringList arguments) = 0;
    // As run(), with `input` written to the program's standard input, which is then closed
    // (text that must not show in the process list, such as what goes onto the clipboard).
    virtual QCoro::Task<ShellOutput> runWithInput(QString program, QStringList arguments,
                                                  QByteArray input) = 0;
};

} // namespace quilltide

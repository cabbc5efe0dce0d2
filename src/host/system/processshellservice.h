#pragma once

#include "host/permissions/shellscope.h"
#include "host/shellservice.h"

#include <chrono>

namespace quilltide {

// ShellService on QProcess, limited to the programs and argument lists of the shell scope.
// Every program is quick; one that hangs (a window that never activates, a selection owner
// that never answers) is stopped after the time limit and the run fails.
class ProcessShellService final : public ShellService {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};

    explicit ProcessShellService(ShellScope scope,
                                 std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    QCoro::Task<ShellOutput> run(QString program, QStringList arguments) override;
    QCoro::Task<ShellOutput> runWithInput(QString program, QStringList arguments,
                                          QByteArray input) override;

private:
    ShellScope m_scope;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace quilltide

#pragma once

#include "host/permissions/shellscope.h"
#include "host/shellservice.h"

namespace quilltide {

// ShellService on QProcess, limited to the programs and argument lists of the shell scope.
class ProcessShellService final : public ShellService {
public:
    explicit ProcessShellService(ShellScope scope);

    QCoro::Task<ShellOutput> run(QString program, QStringList arguments) override;

private:
    ShellScope m_scope;
};

} // namespace quilltide

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quilltide {

// Decides which programs, with which arguments, the shell service may run.
class ShellScope final {
public:
    explicit ShellScope(QString vaultFilePath);

    // nullopt when the command may run, otherwise the message to fail with.
    std::optional<QString> refusal(const QString &program, const QStringList &arguments) const;

private:
    QString m_vaultFilePath;
};

} // namespace quilltide

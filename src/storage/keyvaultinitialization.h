#pragma once

#include "storage/openedvault.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quilltide {

// One attempt to open the key vault, shared by every caller that asks while it runs and
// remembering its outcome for those who ask after it ended.
class KeyVaultInitialization final : public QObject {
    Q_OBJECT

public:
    bool isFinished() const { return m_finished; }

    void succeed(const OpenedVault &vault);
    void fail(const QString &message);

    // The attempt's vault once it has ended; throws Error with its failure's message.
    static QCoro::Task<OpenedVault> wait(std::shared_ptr<KeyVaultInitialization> attempt);

signals:
    void finished();

private:
    bool m_finished = false;
    std::optional<OpenedVault> m_vault;
    QString m_failure;
};

} // namespace quilltide

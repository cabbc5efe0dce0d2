#pragma once

#include "host/globalshortcutservice.h"

#include <QStringList>

namespace quilltide {

// Global shortcuts where no program may grab keys (Wayland without the shortcuts portal):
// the user binds `quilltide capture` to the combination in the desktop's own keyboard
// settings, so registering only checks and remembers the accelerator and no event is ever
// reported here; the command reaches the running window through the single-instance channel.
class CommandShortcutService final : public GlobalShortcutService {
    Q_OBJECT
public:
    using GlobalShortcutService::GlobalShortcutService;

    QCoro::Task<> registerShortcut(QString accelerator) override;
    QCoro::Task<> unregisterShortcut(QString accelerator) override;
    QCoro::Task<bool> isRegistered(QString accelerator) override;

private:
    QStringList m_registered;
};

} // namespace quilltide

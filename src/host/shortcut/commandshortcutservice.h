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
    // `fallbackReason`: why a better route was not taken, for the log; empty when none was
    // offered.
    explicit CommandShortcutService(QString fallbackReason = {}, QObject *parent = nullptr);

    QCoro::Task<> registerShortcut(QString accelerator) override;
    QCoro::Task<> unregisterShortcut(QString accelerator) override;
    QCoro::Task<bool> isRegistered(QString accelerator) override;
    ShortcutRoute route() const override { return ShortcutRoute::DesktopBinding; }
    QString routeDescription() const override;

private:
    QString m_fallbackReason;
    QStringList m_registered;
};

} // namespace quilltide

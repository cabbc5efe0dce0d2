/*
 * Keeps a list of accelerator texts and grabs nothing: registering validates and stores a text,
 * unregistering removes it, and the description adds the fallback reason to the base class's route
 * when there is one.
 */
#include "host/shortcut/commandshortcutservice.h"

#include "host/error.h"
#include "host/shortcut/accelerator.h"

namespace quilltide {

CommandShortcutService::CommandShortcutService(QString fallbackReason, QObject *parent)
    : GlobalShortcutService(parent)
    , m_fallbackReason(std::move(fallbackReason)) {}

QString CommandShortcutService::routeDescription() const {
    const QString route = GlobalShortcutService::routeDescription();
    return m_fallbackReason.isEmpty()
               ? route
               : route + QStringLiteral(" (") + m_fallbackReason + QLatin1Char(')');
}

QCoro::Task<> CommandShortcutService::registerShortcut(QString accelerator) {
    // Called only for its exceptions; the parsed value is not kept.
    Accelerator::parse(accelerator);
    // Entries are compared as text, so "Ctrl+Q" and "Control+Q" count as two registrations.
    if (m_registered.contains(accelerator))
        throw Error(QStringLiteral("already registered: %1").arg(accelerator));
    m_registered.append(accelerator);
    co_return;
}

QCoro::Task<> CommandShortcutService::unregisterShortcut(QString accelerator) {
    if (!m_registered.removeOne(accelerator))
        throw Error(QStringLiteral("not registered: %1").arg(accelerator));
    co_return;
}

QCoro::Task<bool> CommandShortcutService::isRegistered(QString accelerator) {
    co_return m_registered.contains(accelerator);
}

} // namespace quilltide

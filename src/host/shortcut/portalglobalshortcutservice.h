#pragma once

#include "host/globalshortcutservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

namespace quilltide {

// Global shortcuts through the desktop portal's GlobalShortcuts interface, where the
// compositor holds the keys for the application (Wayland). The desktop may ask the user to
// confirm or change the combination; a registration completes once the portal has bound it.
// Presses and releases are the portal's Activated and Deactivated signals.
class PortalGlobalShortcutService final : public GlobalShortcutService {
    Q_OBJECT
public:
    // Throws Error when the portal's signals cannot be received on `bus`.
    explicit PortalGlobalShortcutService(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalGlobalShortcutService() override;

    // Whether `bus` offers the GlobalShortcuts portal. Blocks for at most `timeoutMs`.
    static bool isAvailable(const QDBusConnection &bus, int timeoutMs = 3000);
    // The portal's form of an accelerator: "CommandOrControl+Shift+Q" is "CTRL+SHIFT+q" (key
    // by its keysym name). Throws Error for an accelerator that does not parse.
    static QString portalTrigger(const QString &accelerator);

    QCoro::Task<> registerShortcut(QString accelerator) override;
    QCoro::Task<> unregisterShortcut(QString accelerator) override;
    QCoro::Task<bool> isRegistered(QString accelerator) override;
    ShortcutRoute route() const override { return ShortcutRoute::DesktopPortal; }

Q_SIGNALS:
    // One change of the bindings has ended; the next one may start.
    void turnEnded(QPrivateSignal);

private Q_SLOTS:
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);
    void onDeactivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                       const QVariantMap &options);
    void onSessionClosed(const QDBusMessage &message);
    void onPortalGone();

private:
    class Turn;

    // Changes run one at a time: each replaces the portal session.
    QCoro::Task<> takeTurn();
    void endTurn();
    // Opens a session and binds every accelerator in `accelerators` to it.
    QCoro::Task<> bindAll(QStringList accelerators);
    void closeSession();
    // The desktop ended the session: every registration on it is gone.
    void loseSession(const QString &reason);
    QString nextToken();
    void report(const QDBusObjectPath &session, const QString &id, ShortcutState state);

    QDBusConnection m_bus;
    QString m_session;
    QStringList m_registered;
    QHash<QString, int> m_ids; // accelerator to the number of its registration
    int m_lastId = 0;
    int m_tokens = 0;
    bool m_busy = false;
};

} // namespace quilltide

#pragma once

#include "host/remotedesktopservice.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace quilltide {

// The desktop portal's RemoteDesktop with a keyboard only: CreateSession, SelectDevices and
// Start (where the desktop asks the user) the first time keys are wanted, then each key as
// NotifyKeyboardKeysym. The session is kept for the run, so the desktop asks once; when the
// desktop closes it, the next chord asks again. Only key symbols ever go to the portal.
class PortalRemoteDesktopService final : public RemoteDesktopService {
    Q_OBJECT
public:
    explicit PortalRemoteDesktopService(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalRemoteDesktopService() override;

    QCoro::Task<bool> offersKeyboard() override;
    QCoro::Task<> openSession() override;
    QCoro::Task<> pressChord(QList<quint32> keysyms) override;
    bool hasSession() const override { return !m_session.isEmpty(); }

Q_SIGNALS:
    // One chord has ended; the next one may start.
    void turnEnded(QPrivateSignal);

private Q_SLOTS:
    void onSessionClosed(const QDBusMessage &message);
    void onPortalGone();

private:
    class Turn;

    // Chords run one at a time, so that two sends never open two sessions.
    QCoro::Task<> takeTurn();
    void endTurn();
    QCoro::Task<> createSession();
    void closeSession();
    void loseSession();
    // One NotifyKeyboardKeysym; throws Error when the portal does not take it.
    QCoro::Task<> notifyKey(quint32 keysym, bool pressed);
    QString nextToken();

    QDBusConnection m_bus;
    QString m_session;
    int m_tokens = 0;
    bool m_busy = false;
};

} // namespace quilltide

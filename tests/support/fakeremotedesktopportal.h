#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

namespace quilltide::test {

// The desktop portal's RemoteDesktop as a stand-in on a test bus, answering from a thread of
// its own like FakeShortcutPortal: request handles at once, results as Response signals, the
// keys it was sent recorded in order.
class FakeRemoteDesktopPortal final : public QThread {
    Q_OBJECT
public:
    // Owns org.freedesktop.portal.Desktop on the bus at `busAddress` once started.
    explicit FakeRemoteDesktopPortal(QString busAddress, QObject *parent = nullptr);
    ~FakeRemoteDesktopPortal() override;

    // Starts the thread and waits until the name is owned; false when it could not be.
    bool begin();

    // The Response code of the next Start: 0 granted, 1 the user said no, 2 failed.
    void setStartAnswer(uint code);
    // The AvailableDeviceTypes property (1 keyboard, 2 pointer); 0 answers no such property.
    void setDeviceTypes(uint types);
    // NotifyKeyboardKeysym answers this key symbol with an error from now on (0: none).
    void setRefusedKey(quint32 keysym);

    // The methods called, in order, with what matters of their arguments:
    // "CreateSession", "SelectDevices types=1", "Start", "Key ffe3 down", "Close SESSION".
    QStringList calls() const;
    // Every string argument and option text the portal was given.
    QStringList texts() const;
    QString session() const;
    int starts() const;

    // Ends the newest session from the desktop's side (Session.Closed).
    void endSession() const;

protected:
    void run() override;

private:
    class Object;

    QString m_address;
    QSemaphore m_ready;
    bool m_started = false;
    mutable QMutex m_mutex;
    Object *m_object = nullptr;
};

} // namespace quilltide::test

#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

namespace quilltide::test {

// The desktop portal's GlobalShortcuts as a stand-in on a test bus: a request handle at once,
// the result later as that request's Response signal, and Activated / Deactivated on demand.
// It answers from a thread of its own, as the real portal does from its own process, so a
// caller's blocking availability check gets its answer.
class FakeShortcutPortal final : public QThread {
    Q_OBJECT
public:
    // Owns org.freedesktop.portal.Desktop on the bus at `busAddress` once started.
    explicit FakeShortcutPortal(QString busAddress, QObject *parent = nullptr);
    ~FakeShortcutPortal() override;

    // Starts the thread and waits until the name is owned; false when it could not be.
    bool begin();

    // The Response code of the next BindShortcuts: 0 bound, 1 declined by the user, 2 failed.
    void setBindAnswer(uint code);
    // Answers BindShortcuts with an empty list of bound shortcuts (the user unticked them).
    void setBindNothing(bool bindNothing);
    // Holds the Responses back until answerHeld(), like a dialog the user has not answered.
    void setHolding(bool holding);
    void answerHeld();

    // "id=preferred trigger" of the last BindShortcuts.
    QStringList bound() const;
    // The newest session, and the sessions closed so far.
    QString session() const;
    QStringList closed() const;
    int bindCalls() const;
    // The methods called, in order ("Register APP-ID" for the host registry).
    QStringList calls() const;

    // Sends Activated or Deactivated for `id` on the newest session.
    void press(const QString &id) const;
    void release(const QString &id) const;
    // Ends the newest session from the desktop's side (Session.Closed).
    void endSession() const;

protected:
    void run() override;

private:
    class Object;
    void emitShortcut(const QString &signal, const QString &id) const;

    QString m_address;
    QSemaphore m_ready;
    bool m_started = false;
    mutable QMutex m_mutex;
    Object *m_object = nullptr;
};

} // namespace quilltide::test

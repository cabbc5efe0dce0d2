#pragma once

#include "host/remotedesktopservice.h"

#include <QList>

namespace quilltide::test {

// Records each chord pressed; asks (and counts asking) when there is no session, refusing
// when told to. By default the desktop offers a keyboard but no one has been asked yet.
class FakeRemoteDesktopService final : public RemoteDesktopService {
public:
    QCoro::Task<bool> offersKeyboard() override { co_return offers; }
    QCoro::Task<> openSession() override {
        if (!session) {
            ++asked;
            if (refuses)
                throw Error(QStringLiteral("the desktop refused"));
            session = true;
        }
        co_return;
    }
    QCoro::Task<> pressChord(QList<quint32> keysyms) override {
        co_await openSession();
        if (failsKeys)
            throw Error(QStringLiteral("the key was not taken"));
        chords.append(keysyms);
        co_return;
    }
    bool hasSession() const override { return session; }

    // The desktop ends the session.
    void close() {
        session = false;
        Q_EMIT sessionClosed();
    }

    bool offers = true;
    bool refuses = false;
    bool failsKeys = false;
    bool session = false;
    int asked = 0;
    QList<QList<quint32>> chords;
};

} // namespace quilltide::test

#pragma once

#include "host/error.h"
#include "host/globalshortcutservice.h"

#include <QStringList>

namespace quilltide::test {

// Keeps registrations in a list, records every request ("register X", "unregister X",
// "isRegistered X") and fails the ones a test scripts; press() reports a use.
class FakeGlobalShortcutService final : public GlobalShortcutService {
    Q_OBJECT
public:
    QCoro::Task<> registerShortcut(QString accelerator) override {
        calls << QStringLiteral("register ") + accelerator;
        if (!failRegister.isEmpty())
            throw Error(failRegister);
        if (registered.contains(accelerator))
            throw Error(QStringLiteral("already registered: ") + accelerator);
        registered << accelerator;
        co_return;
    }
    QCoro::Task<> unregisterShortcut(QString accelerator) override {
        calls << QStringLiteral("unregister ") + accelerator;
        if (!failUnregister.isEmpty())
            throw Error(failUnregister);
        if (!registered.removeOne(accelerator))
            throw Error(QStringLiteral("not registered: ") + accelerator);
        co_return;
    }
    QCoro::Task<bool> isRegistered(QString accelerator) override {
        calls << QStringLiteral("isRegistered ") + accelerator;
        if (!failIsRegistered.isEmpty())
            throw Error(failIsRegistered);
        co_return registered.contains(accelerator);
    }
    bool modifiersHeld() const override { return heldChecks-- > 0; }
    ShortcutRoute route() const override { return routeTaken; }

    // A press and a release, as a real keyboard gives them.
    void press(const QString &accelerator) {
        Q_EMIT triggered({accelerator, 1, ShortcutState::Pressed});
        Q_EMIT triggered({accelerator, 1, ShortcutState::Released});
    }

    QStringList registered;
    QStringList calls;
    QString failRegister;
    QString failUnregister;
    QString failIsRegistered;
    ShortcutRoute routeTaken = ShortcutRoute::KeyGrab;
    // modifiersHeld() answers true this many times, then false.
    mutable int heldChecks = 0;
};

} // namespace quilltide::test

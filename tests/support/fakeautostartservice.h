#pragma once

#include "host/autostartservice.h"
#include "host/error.h"

#include <QStringList>

namespace quilltide::test {

// A start-at-login entry that is only a flag; records every request ("enable", "disable",
// "isEnabled") and fails the ones a test scripts.
class FakeAutostartService final : public AutostartService {
public:
    QCoro::Task<> enable() override {
        calls << QStringLiteral("enable");
        ++enables;
        if (!failWith.isEmpty())
            throw Error(failWith);
        enabled = true;
        co_return;
    }
    QCoro::Task<> disable() override {
        calls << QStringLiteral("disable");
        if (!failWith.isEmpty())
            throw Error(failWith);
        enabled = false;
        co_return;
    }
    QCoro::Task<bool> isEnabled() override {
        calls << QStringLiteral("isEnabled");
        if (!failIsEnabled.isEmpty())
            throw Error(failIsEnabled);
        co_return enabled;
    }

    bool enabled = false;
    int enables = 0;
    QStringList calls;
    QString failWith;
    QString failIsEnabled;
};

} // namespace quilltide::test

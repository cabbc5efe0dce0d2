#pragma once

#include "host/windowcontrol.h"

#include <QStringList>

namespace quilltide::test {

// Records window requests in order ("unminimize", "setFocus", "token T").
class FakeWindowControl final : public WindowControl {
public:
    QCoro::Task<> unminimize() override {
        calls << QStringLiteral("unminimize");
        minimized = false;
        co_return;
    }
    QCoro::Task<> setFocus() override {
        calls << QStringLiteral("setFocus");
        co_return;
    }
    void offerActivationToken(const QString &token) override {
        calls << QStringLiteral("token ") + token;
    }
    QCoro::Task<QRect> geometry() override { co_return rect; }
    QCoro::Task<bool> isMinimized() override { co_return minimized; }
    bool isOwnWindow(const QString &nativeId) const override { return ownIds.contains(nativeId); }

    QStringList calls;
    QRect rect{0, 0, 900, 700};
    bool minimized = false;
    QStringList ownIds; // native ids that count as the application's own windows
};

} // namespace quilltide::test

#pragma once

#include "host/windowcontrol.h"

#include <QStringList>

namespace quilltide::test {

// Records window requests in order ("unminimize", "setFocus", "token T", "stepAside").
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
    QCoro::Task<bool> stepAside() override {
        calls << QStringLiteral("stepAside");
        minimized = true;
        co_return stepsAside;
    }
    bool isOwnWindow(const QString &nativeId) const override { return ownIds.contains(nativeId); }

    QStringList calls;
    QRect rect{0, 0, 900, 700};
    bool minimized = false;
    QStringList ownIds;     // native ids that count as the application's own windows
    bool stepsAside = true; // whether the keyboard leaves the application when it steps aside
};

} // namespace quilltide::test

#pragma once

#include "host/osinfoservice.h"

namespace quilltide::test {

// An operating system whose answers a test sets; Linux on x86_64 unless changed. (Copies are
// returned: QCoro moves from an lvalue given to co_return.)
class FakeOsInfo final : public OsInfoService {
public:
    QString platform() const override { return platformName; }
    QCoro::Task<QString> version() override { co_return QString(versionText); }
    QCoro::Task<QString> family() override { co_return QString(familyName); }
    QCoro::Task<QString> arch() override { co_return QString(archName); }
    QCoro::Task<QString> locale() override { co_return QString(localeName); }
    QCoro::Task<QString> hostName() override { co_return QString(host); }
    DesktopSession desktopSession() const override { return session; }

    QString platformName = QStringLiteral("linux");
    QString versionText = QStringLiteral("12");
    QString familyName = QStringLiteral("unix");
    QString archName = QStringLiteral("x86_64");
    QString localeName = QStringLiteral("en-US");
    QString host = QStringLiteral("test-host");
    // An X11 session with xdotool, unless a test says otherwise.
    DesktopSession session = [] {
        DesktopSession x11;
        x11.qtPlatform = QStringLiteral("xcb");
        x11.xdotool = true;
        return x11;
    }();
};

} // namespace quilltide::test

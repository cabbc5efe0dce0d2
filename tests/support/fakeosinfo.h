#pragma once

#include "host/osinfoservice.h"

namespace quilltide::test {

// An operating system whose answers a test sets; Linux on x86_64 unless changed.
class FakeOsInfo final : public OsInfoService {
public:
    QString platform() const override { return platformName; }
    QCoro::Task<QString> version() override { co_return versionText; }
    QCoro::Task<QString> family() override { co_return familyName; }
    QCoro::Task<QString> arch() override { co_return archName; }
    QCoro::Task<QString> locale() override { co_return localeName; }
    QCoro::Task<QString> hostName() override { co_return host; }

    QString platformName = QStringLiteral("linux");
    QString versionText = QStringLiteral("12");
    QString familyName = QStringLiteral("unix");
    QString archName = QStringLiteral("x86_64");
    QString localeName = QStringLiteral("en-US");
    QString host = QStringLiteral("test-host");
};

} // namespace quilltide::test

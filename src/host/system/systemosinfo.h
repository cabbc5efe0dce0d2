/*
 * Offers the platform name directly and the other facts through coroutines; four strings set
 * during construction back the answers that stay the same for the object's lifetime.
 */
#pragma once

#include "host/osinfoservice.h"

namespace quilltide {

// OsInfoService from QSysInfo and QLocale.
class SystemOsInfo final : public OsInfoService {
public:
    SystemOsInfo();

    QString platform() const override { return m_platform; }
    QCoro::Task<QString> version() override;
    QCoro::Task<QString> family() override;
    QCoro::Task<QString> arch() override;
    QCoro::Task<QString> locale() override;
    QCoro::Task<QString> hostName() override;

private:
    QString m_platform;
    QString m_version;
    QString m_family;
    QString m_arch;
};

} // namespace quilltide

#pragma once

#include "host/desktopsession.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// What the operating system is; the platform is known without a request.
class OsInfoService {
public:
    virtual ~OsInfoService() = default;

    // "linux", "macos" or "windows"; fixed when the service is created.
    virtual QString platform() const = 0;
    virtual QCoro::Task<QString> version() = 0;
    // "unix" or "windows".
    virtual QCoro::Task<QString> family() = 0;
    // e.g. "x86_64", "aarch64".
    virtual QCoro::Task<QString> arch() = 0;
    // BCP 47 tag such as "en-US".
    virtual QCoro::Task<QString> locale() = 0;
    virtual QCoro::Task<QString> hostName() = 0;
    // The graphical session, asked afresh each time (a program may be installed meanwhile).
    virtual DesktopSession desktopSession() const { return DesktopSession::current(); }
};

} // namespace quilltide

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

struct AutostartConfig {
    QString entryName; // the product name
    QStringList arguments;
};

// Start-at-login entry for the current user.
class AutostartService {
public:
    virtual ~AutostartService() = default;

    virtual QCoro::Task<> enable() = 0;
    virtual QCoro::Task<> disable() = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;
};

} // namespace quilltide

#pragma once

#include <qcoro/qcorotask.h>

namespace quilltide {

// The application's own process.
class ProcessService {
public:
    virtual ~ProcessService() = default;

    // Starts a new instance of the installed executable and quits this one.
    virtual QCoro::Task<> restart() = 0;
};

} // namespace quilltide

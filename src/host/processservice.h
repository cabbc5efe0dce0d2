#pragma once

#include <qcoro/qcorotask.h>

namespace quilltide {

// The application's own process.
class ProcessService {
public:
    virtual ~ProcessService() = default;

    // Starts a new instance of the installed executable and quits this one.
    virtual QCoro::Task<> restart() = 0;
    // Hands memory the allocator holds free back to the system, after a large load whose
    // temporaries left free pages between the records it keeps.
    virtual void releaseFreedMemory() = 0;
};

} // namespace quilltide

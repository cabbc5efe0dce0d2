#pragma once

#include "host/processservice.h"

namespace quilltide {

// ProcessService for this process: restart starts the executable anew, then quits; freed
// memory goes back through glibc's trim, which also returns free pages inside its arenas.
class ApplicationProcessService final : public ProcessService {
public:
    QCoro::Task<> restart() override;
    void releaseFreedMemory() override;
};

} // namespace quilltide

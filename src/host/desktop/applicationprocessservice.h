#pragma once

#include "host/processservice.h"

namespace quilltide {

// ProcessService for this process: restart starts the executable anew, then quits.
class ApplicationProcessService final : public ProcessService {
public:
    QCoro::Task<> restart() override;
};

} // namespace quilltide

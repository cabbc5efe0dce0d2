#pragma once

#include "host/error.h"
#include "host/processservice.h"

namespace quilltide::test {

// Counts restart requests; restarts nothing.
class FakeProcessService final : public ProcessService {
public:
    QCoro::Task<> restart() override {
        ++restarts;
        if (!failWith.isEmpty())
            throw Error(failWith);
        co_return;
    }

    int restarts = 0;
    QString failWith;
};

} // namespace quilltide::test

/*
 * Stands in for process control by counting calls, with an optional scripted failure for restarts.
 */
#pragma once

#include "host/error.h"
#include "host/processservice.h"

namespace quilltide::test {

// Counts restart and release requests; restarts nothing.
class FakeProcessService final : public ProcessService {
public:
    QCoro::Task<> restart() override {
        // Counted before the failure check, so a restart that throws still shows up in `restarts`.
        ++restarts;
        if (!failWith.isEmpty())
            throw Error(failWith);
        co_return;
    }
    void releaseFreedMemory() override { ++releases; }

    int restarts = 0;
    int releases = 0;
    QString failWith;
};

} // namespace quilltide::test

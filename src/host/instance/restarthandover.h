#pragma once

#include <QProcessEnvironment>

#include <chrono>

namespace quilltide {

// "Restart Now" without two windows or none: the new process is told the old one's pid and
// waits, a bounded time, for it to end before it claims the single instance.
class RestartHandOver final {
public:
    // The environment for the successor this process is about to start.
    static QProcessEnvironment successorEnvironment();
    // In the successor, before the claim: waits for the predecessor to end, at most `limit`.
    // Does nothing in a process that was not started as a successor. True when none is left.
    static bool awaitPredecessor(std::chrono::milliseconds limit = std::chrono::seconds(10));
};

} // namespace quilltide

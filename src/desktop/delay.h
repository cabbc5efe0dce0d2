#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quilltide {

// Resumes the awaiting coroutine from the event loop after `duration`; the thread keeps
// serving events meanwhile.
QCoro::Task<> delay(std::chrono::milliseconds duration);

} // namespace quilltide

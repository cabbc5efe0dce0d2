#include "desktop/delay.h"

#include "host/nextsignal.h"

#include <QTimer>

#include <memory>

namespace quilltide {

QCoro::Task<> delay(std::chrono::milliseconds duration) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the waits here are minimums.
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(duration);
    co_await nextSignal(timer.get(), &QTimer::timeout);
}

} // namespace quilltide

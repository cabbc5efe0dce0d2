#pragma once

#include <QList>
#include <QPair>

#include <chrono>

namespace quilltide {

// Tells a transfer that still trickles from one that moves: it is stalled once fewer than
// minBytesPerSecond arrived on average over the last window. A trickle of a byte now and
// then keeps a connection's idle timer happy, but not this.
class StallWatch final {
public:
    StallWatch(std::chrono::milliseconds window, qint64 minBytesPerSecond);

    // Called at regular ticks with the time since the transfer started and the bytes so far.
    // True when stalled.
    bool stalled(std::chrono::milliseconds elapsed, qint64 receivedSoFar);

private:
    std::chrono::milliseconds m_window;
    qint64 m_minBytesPerSecond;
    QList<QPair<qint64, qint64>> m_samples; // (milliseconds, bytes)
};

} // namespace quilltide

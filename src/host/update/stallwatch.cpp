#include "host/update/stallwatch.h"

namespace quilltide {

StallWatch::StallWatch(std::chrono::milliseconds window, qint64 minBytesPerSecond)
    : m_window(window)
    , m_minBytesPerSecond(minBytesPerSecond) {}

bool StallWatch::stalled(std::chrono::milliseconds elapsed, qint64 receivedSoFar) {
    const qint64 now = elapsed.count();
    const qint64 window = m_window.count();
    if (m_samples.isEmpty())
        m_samples.append({0, 0});
    m_samples.append({now, receivedSoFar});
    // Keep the newest sample at least a window old as the point to measure from.
    while (m_samples.size() > 1 && now - m_samples.at(1).first >= window)
        m_samples.removeFirst();
    const auto [since, bytesThen] = m_samples.first();
    if (now - since < window)
        return false;
    return (receivedSoFar - bytesThen) * 1000 < m_minBytesPerSecond * (now - since);
}

} // namespace quilltide

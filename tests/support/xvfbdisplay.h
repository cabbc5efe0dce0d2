#pragma once

#include <QString>

#include <sys/types.h>

namespace quilltide::test {

// A private X server (Xvfb) with a window manager (openbox) for tests that need real windows,
// focus and selections. Made before the QApplication, which then connects to it through
// DISPLAY; both programs are stopped when this goes.
class XvfbDisplay final {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Empty when the display is up; otherwise why it is not.
    const QString &failure() const { return m_failure; }
    // ":N"
    const QString &name() const { return m_name; }

private:
    void start();

    pid_t m_server = -1;
    pid_t m_windowManager = -1;
    QString m_name;
    QString m_failure;
    QString m_readyFile;
};

} // namespace quilltide::test

#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace quilltide::test {

// A private X server for tests that need real key grabs, real keystrokes, real windows, focus
// and selections: Xvfb on a display number it picks itself, optionally with openbox so that
// windows are managed and can be activated. Stopped when destroyed. The server is started
// without Qt, so a test can make one before its QGuiApplication and point DISPLAY at it.
class XvfbServer final {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":N", or empty when no server could be started.
    const QString &display() const { return m_display; }
    // Starts openbox on the display and waits until it manages the screen; false when it does
    // not come up.
    bool startWindowManager();
    // Runs xdotool with `arguments` on the display and waits for it; false on failure.
    bool xdotool(const QStringList &arguments) const;
    // xdotool's standard output, trimmed; empty on failure.
    QString xdotoolOutput(const QStringList &arguments) const;

private:
    QString m_display;
    QString m_readyFile;
    pid_t m_server = 0;
    pid_t m_windowManager = 0;
};

} // namespace quilltide::test

#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace quilltide::test {

// A real Wayland session for tests: sway running headless (no GPU, no input devices, the
// pixman renderer) in a private runtime folder, with a session bus of its own. sway refuses to
// run as root, so a test program run as root first hands itself over to an unprivileged user
// (created where missing) with runAsTestUser(); the compositor and every client then run as
// that user. Like XvfbServer it starts without Qt: make it before the QGuiApplication, and
// the process's environment then points Qt, wl-clipboard and swaymsg at it. Stopped, with its
// clients, when destroyed.
class SwaySession final {
public:
    // As root: re-executes this program through setpriv as the test user and does not return
    // unless that fails (then `problem` says why). Otherwise returns at once.
    static void runAsTestUser(int argc, char **argv, QString *problem);

    // `extraConfig`: lines appended to the session's sway config.
    explicit SwaySession(const QString &extraConfig = {});
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    // Why the session is not running; empty when it is.
    const QString &problem() const { return m_problem; }
    // The environment a client of this session needs.
    const QProcessEnvironment &environment() const { return m_environment; }
    // Puts environment() into this process's own environment.
    void enter() const;

    // swaymsg with `arguments`; its standard output, or empty with `ok` false on failure.
    QString swaymsg(const QStringList &arguments, bool *ok = nullptr) const;
    QJsonObject tree() const;
    // The app_id (or, for XWayland, the class) of the focused window; empty when none.
    QString focusedAppId() const;
    // The process that owns the window with this app_id; 0 when there is none.
    pid_t pidOf(const QString &appId) const;
    // The app_ids of every window, for failure messages.
    QStringList appIds() const;
    // Waits up to `timeoutMs` for a window with this app_id to be mapped, running this
    // process's events meanwhile.
    bool waitForWindow(const QString &appId, int timeoutMs = 10000) const;

    // Starts a client of the session that runs until the session ends (or stopClient).
    pid_t startClient(const QStringList &command);
    void stopClient(pid_t pid);
    // True once `pid` (a client, or a program sway's exec started) has ended. sway's exec
    // leaves its programs to whoever adopts orphans; the session adopts them and reaps them
    // here, so an ended program leaves no zombie behind whose pid still looks alive (a lock
    // file naming it would keep the next start out).
    static bool hasEnded(pid_t pid);
    // Runs a program of the session to its end; true on exit code 0.
    bool run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

private:
    QString m_problem;
    QString m_folder;
    QProcessEnvironment m_environment;
    pid_t m_bus = 0;
    pid_t m_sway = 0;
    std::vector<pid_t> m_clients;
};

} // namespace quilltide::test

/*
 * Runs a private Xvfb, an optional openbox and single xdotool commands on it, and leaves this
 * process's own DISPLAY alone. The constructor sets m_display only once the server has reported
 * its number, so an empty m_display is the sign of failure. That string is then handed to openbox
 * through a copied environment and to xdotool through QProcess. The destructor stops openbox
 * before the server it is connected to.
 */
#include "xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quilltide::test {

namespace {

// Returns the child's pid, or 0 on failure, a value stop() ignores. With `display` given, an
// inherited entry such as "DISPLAY=:0" is left out and a single new one, say "DISPLAY=:7", is
// added; otherwise the environment is passed on as it is.
pid_t spawn(const std::vector<std::string> &command, const std::string &display = {}) {
    std::vector<char *> argv;
    for (const std::string &part : command)
        argv.push_back(const_cast<char *>(part.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (!display.empty() && std::string(*entry).rfind("DISPLAY=", 0) == 0)
            continue;
        environment.emplace_back(*entry);
    }
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    // Pointers are taken only once `environment` is complete, since a later push_back could move
    // the strings and leave them dangling.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Output goes nowhere: the server's chatter would read like test failures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptors 1 and 2 are redirected, and only in the child; the pipe end named by
    // -displayfd stays open for Xvfb.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// With WNOHANG, waitpid gives 0 while the child lives. The first call after its exit reaps it and
// gives its pid, later ones give -1; both count as not running.
bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 150 rounds of 20 ms give the child about 3 seconds to end by itself. running() reaps it on
    // the way, so a separate waitpid is needed only after SIGKILL.
    for (int i = 0; i < 150 && running(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

QProcessEnvironment environmentFor(const QString &display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

} // namespace

XvfbServer::XvfbServer() {
    // Xvfb picks a free display number and writes it to this pipe once it accepts clients, so
    // parallel test programs never race for a number.
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const pid_t server = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                "-screen", "0", "1280x1024x24"});
    ::close(fds[1]);
    if (server == 0) {
        ::close(fds[0]);
        return;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    // Reads byte by byte up to the newline, waiting at most 10 seconds for each. If Xvfb exits
    // first, read returns 0, because the parent has closed its own write end.
    while ((number.empty() || number.back() != '\n') && ::poll(&waiting, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.push_back(c);
    }
    ::close(fds[0]);
    const QString trimmed = QString::fromStdString(number).trimmed();
    if (trimmed.isEmpty()) {
        stop(server);
        return;
    }
    m_display = QStringLiteral(":") + trimmed;
    m_server = server;
}

XvfbServer::~XvfbServer() {
    stop(m_windowManager);
    stop(m_server);
    if (!m_readyFile.isEmpty())
        QFile::remove(m_readyFile);
}

bool XvfbServer::startWindowManager() {
    if (m_display.isEmpty())
        return false;
    // openbox runs its start-up command once it manages the screen.
    m_readyFile = QDir::temp().filePath(
        QStringLiteral("quilltide-wm-ready-%1-%2").arg(::getpid()).arg(m_display.mid(1)));
    // A leftover file would end the wait below at once.
    QFile::remove(m_readyFile);
    m_windowManager = spawn({"openbox", "--sm-disable", "--startup",
                             "touch " + QFile::encodeName(m_readyFile).toStdString()},
                            m_display.toStdString());
    if (m_windowManager == 0)
        return false;
    for (int waited = 0; !QFile::exists(m_readyFile); waited += 20) {
        // Gives up early when openbox has exited. After a timeout m_windowManager keeps the pid,
        // so the destructor still stops it.
        if (waited > 10000 || !running(m_windowManager))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool XvfbServer::xdotool(const QStringList &arguments) const {
    QProcess process;
    process.setProcessEnvironment(environmentFor(m_display));
    process.start(QStringLiteral("xdotool"), arguments);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString XvfbServer::xdotoolOutput(const QStringList &arguments) const {
    QProcess process;
    process.setProcessEnvironment(environmentFor(m_display));
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace quilltide::test

/*
 * Starts Xvfb, then openbox, as child processes and points this process's DISPLAY at the new
 * server. The order matters: the number read from the pipe becomes the DISPLAY that openbox
 * inherits, and a file touched by openbox's start-up command tells that it is ready. A step that
 * fails leaves its reason in m_failure and ends the start, while the destructor still stops
 * whatever did run, window manager first.
 */
#include "xvfbdisplay.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace quilltide::test {

namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<QByteArray> &command) {
    std::vector<char *> argv;
    // The pointers borrow from `command`, which outlives the call.
    for (const QByteArray &part : command)
        argv.push_back(const_cast<char *>(part.constData()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

void stop(pid_t &pid) {
    // A failed spawn leaves -1 here, and kill(-1) would signal every process the user may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

XvfbDisplay::XvfbDisplay() {
    start();
}

XvfbDisplay::~XvfbDisplay() {
    stop(m_windowManager);
    stop(m_server);
    if (!m_readyFile.isEmpty())
        QFile::remove(m_readyFile);
}

void XvfbDisplay::start() {
    // Xvfb picks a free display number and writes it to this pipe once it accepts clients.
    int fds[2];
    if (::pipe(fds) != 0) {
        m_failure = QStringLiteral("pipe failed");
        return;
    }
    m_server = spawn({"Xvfb", "-displayfd", QByteArray::number(fds[1]), "-screen", "0",
                      "1024x768x24", "-nolisten", "tcp"});
    ::close(fds[1]);
    if (m_server < 0) {
        ::close(fds[0]);
        m_failure = QStringLiteral("Xvfb could not be started");
        return;
    }
    QByteArray number;
    pollfd waiting{fds[0], POLLIN, 0};
    // The 10 seconds apply to each byte. The parent's write end is closed by now, so an Xvfb that
    // exits early gives end of file and the loop ends.
    while (!number.endsWith('\n') && ::poll(&waiting, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(fds[0]);
    if (number.trimmed().isEmpty()) {
        m_failure = QStringLiteral("Xvfb did not report a display");
        return;
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    ::setenv("DISPLAY", m_name.toLatin1().constData(), 1);

    // openbox runs its start-up command once it manages the screen.
    m_readyFile = QDir::temp().filePath(QStringLiteral("quilltide-wm-ready-%1").arg(::getpid()));
    // A file left by an earlier process with the same pid would make openbox look ready at once.
    QFile::remove(m_readyFile);
    m_windowManager =
        spawn({"openbox", "--sm-disable", "--startup", "touch " + QFile::encodeName(m_readyFile)});
    if (m_windowManager < 0) {
        m_failure = QStringLiteral("openbox could not be started");
        return;
    }
    for (int waited = 0; !QFile::exists(m_readyFile); waited += 50) {
        if (waited > 10000) {
            m_failure = QStringLiteral("openbox did not start");
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace quilltide::test

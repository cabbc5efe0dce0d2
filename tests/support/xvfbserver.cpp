#include "xvfbserver.h"

#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quilltide::test {

namespace {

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
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Output goes nowhere: the server's chatter would read like test failures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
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
    // Parallel test programs each start from their own number and skip taken displays.
    const int first = 100 + static_cast<int>(getpid() % 400);
    for (int number = first; number < first + 40; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        const std::string display = ":" + std::to_string(number);
        const pid_t server =
            spawn({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (server == 0)
            return;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        bool alive = true;
        for (int i = 0; i < 500 && !QFile::exists(socket) && (alive = running(server)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (alive && QFile::exists(socket)) {
            m_display = QString::fromStdString(display);
            m_server = server;
            return;
        }
        // Lost a race for the display to another program: try the next one.
        stop(server);
    }
}

XvfbServer::~XvfbServer() {
    stop(m_windowManager);
    stop(m_server);
}

bool XvfbServer::startWindowManager() {
    if (m_display.isEmpty())
        return false;
    m_windowManager = spawn({"openbox"}, m_display.toStdString());
    if (m_windowManager == 0)
        return false;
    // openbox has no readiness signal that xdotool can see; it is up well within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return running(m_windowManager);
}

bool XvfbServer::xdotool(const QStringList &arguments) const {
    QProcess process;
    process.setProcessEnvironment(environmentFor(m_display));
    process.start(QStringLiteral("xdotool"), arguments);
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

/*
 * Brings up a headless sway with its own D-Bus daemon and drives it from a test through swaymsg
 * and plain child processes. Root first passes through runAsTestUser(), which replaces the
 * process, so the program starts again from main() as the test user. The constructor then starts
 * the bus, writes the config, starts sway and waits for its sockets, adding each address to
 * m_environment as it becomes known. Clients and swaymsg calls run with that environment, and
 * window questions are answered by searching the JSON tree sway returns. A step that fails sets
 * m_problem, and the destructor clears away whatever had been started.
 */
#include "swaysession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quilltide::test {

namespace {

const char kTestUser[] = "quilltide-test";
// Set in the handed-over program, so it never hands itself over again.
const char kHandedOver[] = "QUILLTIDE_SWAY_TEST_USER";

// Starts a child with exactly the given environment and returns its pid, or 0 on failure. It uses
// no QProcess because the child must outlive this call without an object to hold it; stop() or
// hasEnded() reaps it later.
pid_t spawn(const QStringList &command, const QProcessEnvironment &environment,
            const QString &logFile = {}) {
    std::vector<std::string> parts;
    for (const QString &part : command)
        parts.push_back(part.toStdString());
    // The pointers are taken only after the strings are all in place: a growing vector moves its
    // strings, and short ones carry their text inside themselves, so earlier pointers would
    // dangle.
    std::vector<char *> argv;
    for (std::string &part : parts)
        argv.push_back(part.data());
    // Both arrays must end in a null pointer, since posix_spawnp gets no lengths.
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const QString &entry : environment.toStringList())
        entries.push_back(entry.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The compositor's chatter goes to its log, read back when it does not come up.
    const std::string log = logFile.isEmpty() ? std::string("/dev/null") : logFile.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Comes after descriptor 1 is opened, so errors land in the same file as normal output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed =
        posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than -1, so any nonzero result means there is no
    // child.
    return failed ? 0 : pid;
}

// Works only for children of this process. The call that finds the child ended also reaps it;
// later calls get -1 from waitpid, which still reads as not running.
bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    // A pid of 0 or below must not reach kill(), where it would address a whole group of processes
    // instead of one.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Allows 150 x 20 ms, about 3 s, for a normal exit before SIGKILL. running() reaps the child
    // as soon as it ends, so only the forced path needs a waitpid of its own.
    for (int i = 0; i < 150 && running(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool hasProgram(const char *name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// The first entry of `folder` matching `pattern`, as a full path.
QString entryOf(const QString &folder, const QString &pattern) {
    // QDir::System is needed to find sockets, which QDir does not list as regular files.
    const QStringList found = QDir(folder).entryList({pattern}, QDir::System | QDir::Files);
    return found.isEmpty() ? QString() : folder + QLatin1Char('/') + found.first();
}

// Depth first through sway's tree: the focused node's app_id.
QString focusedIn(const QJsonObject &node) {
    if (node.value(QStringLiteral("focused")).toBool()) {
        const QString appId = node.value(QStringLiteral("app_id")).toString();
        if (!appId.isEmpty())
            return appId;
        // XWayland windows have no app_id and are known by their class. A focused workspace with
        // no window has neither, which gives the empty string.
        return node.value(QStringLiteral("window_properties"))
            .toObject()
            .value(QStringLiteral("class"))
            .toString();
    }
    // sway lists floating windows apart from tiled ones, so both lists have to be searched.
    for (const char *key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1StringView(key)).toArray()) {
            const QString found = focusedIn(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// Containers without the key are skipped, while a node whose app_id is null adds an empty string.
void collectAppIds(const QJsonObject &node, QStringList &ids) {
    if (node.contains(QStringLiteral("app_id")))
        ids << node.value(QStringLiteral("app_id")).toString();
    for (const char *key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1StringView(key)).toArray())
            collectAppIds(child.toObject(), ids);
    }
}

// Returns the first match, parents before children; 0 means not found and lets the search go on to
// the next child. appId must not be empty, because a node without the key reads as an empty string
// and would match.
pid_t pidIn(const QJsonObject &node, const QString &appId) {
    if (node.value(QStringLiteral("app_id")).toString() == appId)
        return static_cast<pid_t>(node.value(QStringLiteral("pid")).toInteger());
    for (const char *key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1StringView(key)).toArray())
            if (const pid_t pid = pidIn(child.toObject(), appId))
                return pid;
    }
    return 0;
}

bool holds(const QJsonObject &node, const QString &appId) {
    if (node.value(QStringLiteral("app_id")).toString() == appId)
        return true;
    for (const char *key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1StringView(key)).toArray())
            if (holds(child.toObject(), appId))
                return true;
    }
    return false;
}

} // namespace

// On success the process image is replaced and the caller never gets control back. A plain return
// with an untouched problem means no change of user was needed.
void SwaySession::runAsTestUser(int argc, char **argv, QString *problem) {
    Q_UNUSED(argc);
    if (geteuid() != 0 || qEnvironmentVariableIsSet(kHandedOver))
        return;
    if (!hasProgram("setpriv")) {
        *problem = QStringLiteral("setpriv is missing (package util-linux)");
        return;
    }
    if (!getpwnam(kTestUser)) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                       QString::fromLatin1(kTestUser)});
        // Another test may have made it meanwhile: only its absence afterwards counts.
        useradd.waitForFinished(20000);
    }
    // The record lies in storage that a later getpwnam() may overwrite; its ids are read below
    // with no other lookup in between.
    const passwd *user = getpwnam(kTestUser);
    if (!user) {
        *problem = QStringLiteral("could not create the unprivileged user %1")
                       .arg(QString::fromLatin1(kTestUser));
        return;
    }
    // The test user runs this program and the application beside it: a build inside a folder
    // only root may enter (a clone in a private temporary folder) keeps it out.
    QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Checks each parent up to the root: for /a/b/test that is /a/b, /a and /. The test user is
    // taken as neither owner nor group member, so passing through a folder depends on its execute
    // bit for others.
    while (!folder.isEmpty() && folder != QStringLiteral("/")) {
        folder = QFileInfo(folder).absolutePath();
        struct stat status {};
        if (::stat(QFile::encodeName(folder).constData(), &status) != 0 ||
            !(status.st_mode & S_IXOTH)) {
            *problem = QStringLiteral("the unprivileged user %1 cannot enter %2")
                           .arg(QString::fromLatin1(kTestUser), folder);
            return;
        }
    }
    // A home of its own: caches and settings of the test never land in a real one.
    char home[] = "/tmp/quilltide-sway-home-XXXXXX";
    // mkdtemp fills in the X's in place and makes the folder for its creator alone, here root;
    // without chown the test user could not enter its own home.
    if (!mkdtemp(home) || chown(home, user->pw_uid, user->pw_gid) != 0) {
        *problem = QStringLiteral("could not make a home folder for the test user");
        return;
    }
    // Set before execvp, because the new program inherits this environment. The destructor later
    // uses both values to recognise the home it may delete.
    setenv("HOME", home, 1);
    setenv(kHandedOver, "1", 1);
    // The runtime folder of the CTest environment belongs to root.
    unsetenv("XDG_RUNTIME_DIR");
    const std::string uid = "--reuid=" + std::to_string(user->pw_uid);
    const std::string gid = "--regid=" + std::to_string(user->pw_gid);
    // Gives setpriv the numeric ids, drops root's extra groups and ends its options with "--", so
    // what follows is taken as the program and its arguments. uid and gid must stay alive until
    // execvp, as the array only points into them.
    std::vector<char *> command{const_cast<char *>("setpriv"), const_cast<char *>(uid.c_str()),
                                const_cast<char *>(gid.c_str()),
                                const_cast<char *>("--clear-groups"), const_cast<char *>("--")};
    for (int i = 0; argv[i]; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp("setpriv", command.data());
    *problem = QStringLiteral("could not run setpriv");
}

// Leaves at the first failure with m_problem set. Pids and the folder are stored as soon as they
// exist, so the destructor can clean up a half-started session.
SwaySession::SwaySession(const QString &extraConfig) {
    if (geteuid() == 0) {
        m_problem = QStringLiteral("sway refuses to run as root");
        return;
    }
    for (const char *program : {"sway", "swaymsg", "dbus-daemon"}) {
        if (!hasProgram(program)) {
            m_problem = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
            return;
        }
    }
    // Programs sway's exec starts are orphans: this process adopts them (see hasEnded).
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char folder[] = "/tmp/quilltide-sway-XXXXXX";
    if (!mkdtemp(folder)) {
        m_problem = QStringLiteral("could not make a runtime folder");
        return;
    }
    m_folder = QString::fromLocal8Bit(folder);
    chmod(folder, 0700);

    m_environment = QProcessEnvironment::systemEnvironment();
    // These would lead clients to the surrounding desktop or carry over its start-up tokens. The
    // ones the session needs are put back below with its own values.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "QT_QPA_PLATFORM"})
        m_environment.remove(QString::fromLatin1(name));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
    m_environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    // The test user's login shell is nologin: a terminal without SHELL would start that and
    // close at once.
    m_environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));

    // The session bus, its address printed once it listens.
    const QString busFile = m_folder + QStringLiteral("/bus-address");
    // The bus comes before sway so that sway, and whatever its exec starts, inherits the address.
    // Standard output goes to busFile, which is how the printed address gets back here.
    m_bus = spawn({QStringLiteral("dbus-daemon"), QStringLiteral("--session"),
                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--address=unix:path=") + m_folder + QStringLiteral("/bus"),
                   QStringLiteral("--print-address=1")},
                  m_environment, busFile);
    QString busAddress;
    // Polls for up to 250 x 20 ms, about 5 s, and gives up early if the daemon exits. The file may
    // exist before the address is in it, so an empty line means try again.
    for (int i = 0; i < 250 && busAddress.isEmpty() && running(m_bus); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QFile file(busFile);
        if (file.open(QIODevice::ReadOnly))
            busAddress = QString::fromUtf8(file.readLine()).trimmed();
    }
    if (busAddress.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

    const QString config = m_folder + QStringLiteral("/config");
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly)) {
        m_problem = QStringLiteral("could not write the sway config");
        return;
    }
    // A fixed output size keeps layouts repeatable, and with XWayland off clients must use
    // Wayland. The last line makes an activation request move the focus instead of only marking
    // the window urgent.
    configFile.write("output HEADLESS-1 resolution 1280x800\n"
                     "xwayland disable\n"
                     "focus_on_window_activation focus\n");
    configFile.write(extraConfig.toUtf8() + '\n');
    // Closing flushes the text to disk before sway reads it.
    configFile.close();

    // The WLR_ settings go into a copy: they are meant for the compositor, and clients get
    // m_environment without them.
    QProcessEnvironment swayEnvironment = m_environment;
    swayEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    swayEnvironment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    swayEnvironment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    const QString log = m_folder + QStringLiteral("/sway.log");
    m_sway =
        spawn({QStringLiteral("sway"), QStringLiteral("--config"), config}, swayEnvironment, log);
    QString socket;
    QString ipc;
    // Waits up to 500 x 20 ms, about 10 s, for both sockets, and stops early when sway exits.
    for (int i = 0; i < 500 && running(m_sway); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The single "?" matches wayland-1 but not its lock file wayland-1.lock.
        socket = entryOf(m_folder, QStringLiteral("wayland-?"));
        ipc = entryOf(m_folder, QStringLiteral("sway-ipc.*.sock"));
        if (!socket.isEmpty() && !ipc.isEmpty())
            break;
    }
    if (socket.isEmpty() || ipc.isEmpty()) {
        QFile logFile(log);
        logFile.open(QIODevice::ReadOnly);
        // Keeps only the last 2000 bytes of the log, where the reason for stopping is most likely
        // to be.
        m_problem = QStringLiteral("sway did not start: ") +
                    QString::fromUtf8(logFile.readAll().right(2000)).trimmed();
        return;
    }
    // Clients look this name up inside XDG_RUNTIME_DIR, so the bare file name is enough; SWAYSOCK
    // takes the full path.
    m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFileInfo(socket).fileName());
    m_environment.insert(QStringLiteral("SWAYSOCK"), ipc);
    bool answered = false;
    // A socket file can exist before sway serves it, so a harmless query is repeated up to 100
    // times with 50 ms between tries.
    for (int i = 0; i < 100 && !answered; ++i) {
        swaymsg({QStringLiteral("-t"), QStringLiteral("get_version")}, &answered);
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!answered)
        m_problem = QStringLiteral("sway does not answer on its IPC socket");
}

// Clients end first, while their compositor and bus still run, then sway, then the bus. The folder
// goes last because it holds the sockets and logs they use.
SwaySession::~SwaySession() {
    for (pid_t client : m_clients)
        stop(client);
    stop(m_sway);
    stop(m_bus);
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    // The home runAsTestUser() made for this program goes with its session.
    const QString home = qEnvironmentVariable("HOME");
    // Both the marker and the path prefix must match, so a HOME that came from elsewhere is left
    // alone.
    if (qEnvironmentVariableIsSet(kHandedOver) &&
        home.startsWith(QLatin1StringView("/tmp/quilltide-sway-home-")))
        QDir(home).removeRecursively();
}

void SwaySession::enter() const {
    // The loop below only sets variables, so these, absent from m_environment, have to be cleared
    // by name.
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("XDG_ACTIVATION_TOKEN"),
                                QStringLiteral("DESKTOP_STARTUP_ID")})
        qunsetenv(name.toLatin1().constData());
    for (const QString &name : m_environment.keys())
        qputenv(name.toLatin1().constData(), m_environment.value(name).toLocal8Bit());
}

// Blocks for up to 10 s without running this process's event loop. A timeout, a crash and a
// nonzero exit code all count as failure; ok may be null.
QString SwaySession::swaymsg(const QStringList &arguments, bool *ok) const {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral("swaymsg"), arguments);
    const bool done = process.waitForFinished(10000) &&
                      process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return done ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// A failed swaymsg gives empty text, which parses to an empty object. The searches then report no
// window instead of an error.
QJsonObject SwaySession::tree() const {
    return QJsonDocument::fromJson(
               swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}).toUtf8())
        .object();
}

QString SwaySession::focusedAppId() const {
    return focusedIn(tree());
}

pid_t SwaySession::pidOf(const QString &appId) const {
    return pidIn(tree(), appId);
}

QStringList SwaySession::appIds() const {
    QStringList ids;
    collectAppIds(tree(), ids);
    return ids;
}

bool SwaySession::waitForWindow(const QString &appId, int timeoutMs) const {
    // This process's own windows map only while its event loop runs.
    QDeadlineTimer deadline(timeoutMs);
    // The tree is read before the clock is checked, so even a timeout of 0 gets one look.
    while (!holds(tree(), appId)) {
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

pid_t SwaySession::startClient(const QStringList &command) {
    const pid_t pid = spawn(command, m_environment);
    // A failed start returns 0 and is not recorded; the others are stopped by the destructor.
    if (pid > 0)
        m_clients.push_back(pid);
    return pid;
}

bool SwaySession::hasEnded(pid_t pid) {
    if (pid <= 0)
        return true;
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // This call has just reaped the process. Asking again later is fine: waitpid then fails and
    // the probe below finds no such pid.
    if (reaped == pid)
        return true;
    // Signal 0 delivers nothing and only tests whether the pid can be signalled.
    if (kill(pid, 0) != 0)
        return true;
    // A zombie of a parent other than this process: gone but for its parent's wait.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the name in brackets, as in "123 (foot) Z 1".
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

void SwaySession::stopClient(pid_t pid) {
    stop(pid);
    // Forgotten once reaped, because the system may give the number to another process before the
    // destructor runs.
    std::erase(m_clients, pid);
}

// For short programs whose result matters, unlike startClient(). One still running after timeoutMs
// counts as failed and is killed when the local QProcess goes out of scope.
bool SwaySession::run(const QString &program, const QStringList &arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace quilltide::test

// Whole-process timings of the moments a person waits for, on a private X server, with the
// real program (launcher and window module) and a bare Qt Widgets window as the floor:
//   start    launch -> top-level window mapped: bench_baseline_window against quilltide on an
//            empty data folder and on 10,000 chats (no window manager, so the map is the
//            client's own)
//   memory   resident (Rss) and proportional (Pss) memory of the idle window from
//            /proc/PID/smaps_rollup: the bare window as the floor, empty folder, 10,000 and
//            30,000 chats, taken in turns
//   second   with the window running under openbox and another window active: `quilltide`
//            (a second start) and `quilltide capture` until the running window is active, and
//            until the forwarding process has exited, with its CPU time next to `true`
//   hotkey   with bench_capture_app running (the real shortcut, clipboard and window services)
//            behind another window, minimised, and closed to the tray in background mode (the
//            bench owns the tray's selection, as a panel would): from the hotkey's release by
//            xdotool to the captured text in the Input Prompt; the floor is the capture's fixed
//            waits (the copy keystroke through xdotool, then 100 ms)
// Every figure is a median over the runs; ratios are to the floor measured in the same run.
// `--breakdown` also prints the resident memory of one idle window per data folder (and of the
// bare window) by mapping: each library, the heap, anonymous memory.
// Usage: bench_launch [--runs N] [--skip-start] [--skip-memory] [--breakdown] [--skip-second]
//                     [--skip-hotkey]
#include "support/historygenerator.h"
#include "support/median.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Spawns programs on a private X server and observes them from outside: one Watcher connection
// sees windows map and the active window change, while wait4 and /proc give process time and
// memory. main sets the shared globals and DISPLAY first, because the spawning helpers and the
// Watcher read them. The sections then run in a fixed order: launch and memory come before openbox
// starts, second start and hotkey need it running. Helpers answer nullopt for a failed run, so a
// failure shrinks the sample count and does not enter a median as zero.
extern char **environ;

using namespace quilltide;
using Clock = std::chrono::steady_clock;

namespace {

// Set once in main before the first spawn and only read after that; a child started earlier would
// get an empty XDG_RUNTIME_DIR.
QString g_binDir;
QString g_program;
QString g_runtimeDir;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `program` with its output discarded and returns its pid, or 0 when it could not be
// started. posix_spawn does not search PATH, so `program` has to be a path. The caller must reap
// the child, through stop() or wait4. An empty `dataDir` leaves QUILLTIDE_DATA_DIR out of the
// child's environment altogether.
pid_t spawn(const QString &program, const QStringList &arguments, const QString &dataDir) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    // The pointers are taken only once `argv` is complete: a later push_back could reallocate the
    // vector and move short strings, which leaves the earlier pointers dangling. `environment` and
    // `envp` below follow the same rule.
    std::vector<char *> args;
    for (std::string &part : argv)
        args.push_back(part.data());
    // Both arrays must end in a null pointer, which is how the spawned program finds their end.
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // Inherited values of the three variables are dropped before the new ones are added. With
        // two entries of one name, the child's getenv would usually find the inherited one first.
        if (text.rfind("QUILLTIDE_DATA_DIR=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            text.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("XDG_RUNTIME_DIR=" + g_runtimeDir.toStdString());
    if (!dataDir.isEmpty())
        environment.push_back("QUILLTIDE_DATA_DIR=" + dataDir.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 go to /dev/null, so that what the programs print does not land among the
    // result tables.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args.front(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // 0 stands for "no process" throughout this file, and stop() accepts it.
    return failed ? 0 : pid;
}

// Ends a child and reaps it: SIGTERM, then up to 250 checks 20 ms apart (about 5 s), then SIGKILL
// and a blocking wait. It can therefore take seconds, so callers read their clocks before calling
// it.
void stop(pid_t pid) {
    // kill() with pid 0 would signal the bench's own process group, so a failed spawn's 0 has to
    // stop here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// One X connection that sees every top-level window mapped and the active window change.
class Watcher {
public:
    Watcher() {
        // A null display name makes xcb read DISPLAY, so main must have set it to the private
        // server's display before a Watcher is made.
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // On the root window, SubstructureNotify reports its children being mapped, and
        // PropertyChange reports properties such as _NET_ACTIVE_WINDOW. Unlike
        // SubstructureRedirect, which only one client may hold, both can be selected beside a
        // window manager.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_activeAtom = atom("_NET_ACTIVE_WINDOW");
        xcb_flush(m_connection);
    }
    ~Watcher() { xcb_disconnect(m_connection); }

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Interns the atom, creating it if no client has named it yet (only_if_exists is 0). Each call
    // is a round trip to the server; the one atom that is polled is kept in m_activeAtom for that
    // reason.
    xcb_atom_t atom(const char *name) {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return value;
    }

    // Asks the server for the property at each call and does not rely on events. Without a window
    // manager that maintains the property the reply is empty, and the answer is XCB_WINDOW_NONE.
    xcb_window_t activeWindow() {
        auto *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_root, m_activeAtom, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        // The request asks for one 32-bit unit, so a set property gives exactly 4 bytes; anything
        // shorter means there is no window id to read.
        xcb_window_t window = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            window = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return window;
    }

    // Waits until `done` answers true for an event, or `timeoutMs` passes.
    template <typename Done> bool waitFor(Done done, int timeoutMs) {
        // `done` may look at the event but must not keep it, as it is freed right after the call.
        // Events behind the matching one stay queued, which is why callers drain() before an
        // action whose events they want to time.
        const Clock::time_point start = Clock::now();
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (msSince(start) < timeoutMs) {
            // The queue is emptied before each poll(): xcb may already have read events from the
            // socket while it waited for some reply, and poll() does not see those. The 5 ms limit
            // on poll() bounds how long such an event, or the timeout, can go unnoticed.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool finished = done(event);
                free(event);
                if (finished)
                    return true;
            }
            ::poll(&fd, 1, 5);
        }
        return false;
    }

    // Drops the events that have arrived so far, so that a window mapped by an earlier run is not
    // taken for the next one's.
    void drain() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    // Takes the system tray's selection, so that programs see a tray to hide in; the icons'
    // requests to dock are left unanswered.
    bool ownTray() {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // A 1x1 window that is never mapped, there only to own the selection. It is not destroyed
        // explicitly: the server removes it, and with it the ownership, when this connection
        // closes.
        const xcb_window_t tray = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, tray, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_connection, tray, selection, XCB_CURRENT_TIME);
        // Setting a selection owner gives no reply, so the owner is read back to learn whether the
        // request took effect.
        auto *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool owned = reply && reply->owner == tray;
        free(reply);
        return owned;
    }

    // Asks the window manager to close `window`, as its title bar's close button does.
    void close(xcb_window_t window) {
        // The message goes to the root window, where the window manager receives it; without one
        // nothing happens. The call returns before the window is gone, so the caller has to poll
        // isViewable(). Here the timestamp comes first and the source second, the reverse of
        // _NET_ACTIVE_WINDOW in OtherWindow::activate().
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_CLOSE_WINDOW");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // from a pager
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    // True only while the window and all its ancestors are mapped. A window that was destroyed
    // gives no reply and counts as not viewable, so hiding and destroying look the same to the
    // caller.
    bool isViewable(xcb_window_t window) {
        auto *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_activeAtom = 0;
};

// The top bit of response_type marks events sent by another client, so it is masked off before the
// comparison.
bool isClientMap(xcb_generic_event_t *event) {
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
        return false;
    // Override-redirect windows are ones such as menus and tooltips that bypass the window
    // manager; they do not count as the program's window coming up.
    return !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
}

// Launch -> first top-level window mapped, in ms; nullopt when it never mapped.
std::optional<double> timeToMap(Watcher &watcher, const QString &program, const QString &dataDir) {
    // Drained before the clock starts: a map event left from the previous start would end the wait
    // at once and give a time near zero.
    watcher.drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(program, {}, dataDir);
    if (pid == 0)
        return std::nullopt;
    const bool mapped = watcher.waitFor(isClientMap, 20000);
    // Read before stop(), whose wait for the process to end would otherwise be counted in the
    // launch.
    const double ms = msSince(start);
    stop(pid);
    if (!mapped)
        return std::nullopt;
    return ms;
}

// Both in KiB, the unit /proc prints as kB. Rss counts shared pages in full, Pss divides each by
// the number of processes that map it.
struct Memory {
    double rssKiB = 0;
    double pssKiB = 0;
};

// Resident KiB of each mapping of `pid` summed by what it maps: a library or file by its name,
// the heap, the stacks, and anonymous memory; largest first.
std::vector<std::pair<std::string, double>> residentByMapping(pid_t pid) {
    // A library usually has several mappings (code, constants, data); summing by file name folds
    // them into one row. An unreadable smaps file gives an empty list.
    std::map<std::string, double> byName;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    // Carried from a mapping's header line to the Rss line that follows it, so the lines have to
    // be read in file order.
    std::string name;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts[0].isEmpty())
            continue;
        // A mapping's header line starts with its address range.
        if (parts[0].contains('-') && !parts[0].endsWith(':')) {
            // A header has five fields before the path: addresses, permissions, offset, device and
            // inode. The path starts at index 5 and is joined again because it may contain spaces;
            // a header with only five fields is anonymous memory. Names such as [heap] contain no
            // slash, so fileName() leaves them as they are.
            const QByteArray path = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray();
            name = path.isEmpty()
                       ? std::string("[anonymous]")
                       : QFileInfo(QString::fromLocal8Bit(path)).fileName().toStdString();
            if (path.startsWith("[stack"))
                name = "[stack]";
            continue;
        }
        if (parts[0] == "Rss:" && parts.size() >= 2)
            byName[name] += parts[1].toDouble();
    }
    // A map is ordered by its keys, so the pairs are copied out to be ordered by size.
    std::vector<std::pair<std::string, double>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    return sorted;
}

// `rows` must come largest first, as residentByMapping() returns them: the printed rows are then
// the biggest ones, and everything after the first row left out is in the rest as well.
void printBreakdown(const char *name, const std::vector<std::pair<std::string, double>> &rows) {
    double total = 0;
    for (const auto &row : rows)
        total += row.second;
    std::printf("\nresident memory by mapping: %s (total %.1f MiB; KiB)\n", name, total / 1024.0);
    double rest = 0;
    int shown = 0;
    for (const auto &row : rows) {
        // At most 30 rows, each of at least 256 KiB. What is left out is added to the rest, so the
        // printed figures still add up to the total, apart from rounding.
        if (shown < 30 && row.second >= 256) {
            std::printf("  %-44s %8.0f\n", row.first.c_str(), row.second);
            ++shown;
        } else {
            rest += row.second;
        }
    }
    std::printf("  %-44s %8.0f\n", "(the rest)", rest);
}

// Starts the program, lets it idle for `idleMs` after its window maps, then reads its memory and
// stops it. A `breakdown` name also prints the memory by mapping; null skips that.
std::optional<Memory> idleMemory(Watcher &watcher, const QString &program,
                                 const QStringList &arguments, const QString &dataDir, int idleMs,
                                 const char *breakdown = nullptr) {
    watcher.drain();
    const pid_t pid = spawn(program, arguments, dataDir);
    // The window must map within 30 s. stop() runs on both failures: it ends a process that never
    // showed a window, and does nothing for a pid of 0.
    if (pid == 0 || !watcher.waitFor(isClientMap, 30000)) {
        stop(pid);
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    if (breakdown)
        printBreakdown(breakdown, residentByMapping(pid));
    Memory memory;
    // smaps_rollup holds the sums over all mappings, so a single Rss and a single Pss line are
    // enough.
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            // The comparison is with the whole word including its colon, which keeps lines such as
            // Pss_Anon: from overwriting the total.
            if (parts[0] == "Rss:")
                memory.rssKiB = parts[1].toDouble();
            else if (parts[0] == "Pss:")
                memory.pssKiB = parts[1].toDouble();
        }
    }
    stop(pid);
    // A live window cannot have zero resident memory, so 0 means that the file could not be opened
    // or had no Rss line.
    if (memory.rssKiB == 0)
        return std::nullopt;
    return memory;
}

// Times in ms from just before the spawn, except cpuMs, which is processor time. runToEnd()
// watches no window and leaves activeMs at 0, so the row for `true` shows 0.0 there.
struct Forward {
    double activeMs = 0;
    double exitMs = 0;
    double cpuMs = 0;
};

// Runs `program arguments` to its end: wall time and CPU time (user + system) in ms.
std::optional<Forward> runToEnd(const QString &program, const QStringList &arguments,
                                const QString &dataDir) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(program, arguments, dataDir);
    if (pid == 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and gives the usage of that child alone, where getrusage for children
    // would add up every process reaped so far. A signal or a non-zero exit code voids the run.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Forward forward;
    forward.exitMs = msSince(start);
    // Seconds and microseconds are brought to ms separately: 1,200 us of user time and 800 us of
    // system time give 0 * 1000 + 2000 / 1000 = 2 ms.
    forward.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return forward;
}

// A window of the bench's own that takes the focus before each second start.
class OtherWindow {
public:
    // Keeps a reference to the Watcher and creates the window on its connection, so the Watcher
    // has to outlive this object. The window itself stays until that connection closes.
    explicit OtherWindow(Watcher &watcher)
        : m_watcher(watcher) {
        xcb_connection_t *c = watcher.connection();
        m_window = xcb_generate_id(c);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, watcher.root(), 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Only asks for the mapping; activate() is what waits until the window manager has dealt
        // with the window.
        xcb_map_window(c, m_window);
        xcb_flush(c);
    }

    // Asks the window manager to activate this window and waits until it is active.
    bool activate() {
        // Needs a window manager that handles _NET_ACTIVE_WINDOW; without one the property never
        // names this window and the call gives up after 3 s. Callers timing a second start depend
        // on the true answer: only then does a different active window mean that something came
        // forward.
        xcb_connection_t *c = m_watcher.connection();
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_window;
        message.type = m_watcher.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // from a pager: the window manager obeys at once
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, m_watcher.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);
        const Clock::time_point start = Clock::now();
        while (msSince(start) < 3000) {
            if (m_watcher.activeWindow() == m_window)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    xcb_window_t id() const { return m_window; }

private:
    Watcher &m_watcher;
    xcb_window_t m_window = 0;
};

// A second start (or capture) with the window running: until the running window is active
// again, and until the forwarding process has ended.
std::optional<Forward> secondStart(Watcher &watcher, OtherWindow &other,
                                   const QStringList &arguments, const QString &dataDir) {
    // The bench's window must be active at the start. If the program's window still were, the loop
    // below would take it as activated on its first pass.
    if (!other.activate())
        return std::nullopt;
    watcher.drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(g_program, arguments, dataDir);
    if (pid == 0)
        return std::nullopt;
    Forward forward;
    bool ended = false;
    bool active = false;
    // The two conditions may come true in either order, and each is timed when first seen. The
    // loop polls both, as no single call waits for a process and a window together.
    while (msSince(start) < 5000 && !(ended && active)) {
        if (!ended) {
            int status = 0;
            rusage usage{};
            // WNOHANG returns 0 while the process runs. Once it is reaped, `ended` keeps this
            // branch from running again, since the pid may by then belong to another process.
            if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
                ended = true;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "bench_launch: %s ended with status %d\n",
                                 qPrintable(arguments.join(QLatin1Char(' '))), status);
                    return std::nullopt;
                }
                // Taken right after the reaping, so it is late by at most about one turn of the
                // loop: the 500 us sleep plus the round trip of activeWindow().
                forward.exitMs = msSince(start);
                forward.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
            }
        }
        if (!active) {
            const xcb_window_t window = watcher.activeWindow();
            // XCB_WINDOW_NONE is not accepted, so a moment with no active window during the change
            // of focus does not end the timing. Any window other than the bench's own counts as
            // the running one.
            if (window != XCB_WINDOW_NONE && window != other.id()) {
                active = true;
                forward.activeMs = msSince(start);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // After 5 s a process that is still running is ended and reaped here. With only one of the two
    // events seen, the run is dropped whole, so no zero gets into either median.
    if (!ended)
        stop(pid);
    if (!(ended && active))
        return std::nullopt;
    return forward;
}

// Puts `text` on the clipboard through xclip, which serves it until another owner comes.
bool offerClipboard(const QString &text) {
    // xclip leaves a process in the background to serve the text, so pclose() returns while the
    // clipboard is still offered. True means that the shell command ended with status 0.
    FILE *pipe = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    if (!pipe)
        return false;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), pipe);
    return ::pclose(pipe) == 0;
}

// The capture app's "text <ns>" lines, read from its standard output.
class TextReports {
public:
    // Borrows the descriptor: the caller keeps it open while this object is in use and closes it
    // afterwards.
    explicit TextReports(int fd)
        : m_fd(fd) {}

    // The steady-clock time of the next report, or nullopt after `timeoutMs`.
    std::optional<Clock::time_point> next(int timeoutMs) {
        // Lines already buffered are used up before more is read, because one read can bring
        // several lines or only part of one. Lines that do not start with "text " are skipped.
        const Clock::time_point start = Clock::now();
        while (msSince(start) < timeoutMs) {
            const qsizetype newline = m_pending.indexOf('\n');
            if (newline >= 0) {
                const QByteArray line = m_pending.left(newline);
                m_pending.remove(0, newline + 1);
                // The number is read as steady-clock nanoseconds. On Linux that clock is shared by
                // all processes, so the app's time can be subtracted from one taken here: "text
                // 5000000" becomes the point 5 ms after the clock's origin.
                if (line.startsWith("text "))
                    return Clock::time_point(std::chrono::nanoseconds(line.mid(5).toLongLong()));
                continue;
            }
            pollfd fd{m_fd, POLLIN, 0};
            // Waits at most 10 ms at a time, so that the loop gets back to its timeout check.
            if (::poll(&fd, 1, 10) > 0) {
                char buffer[256];
                const ssize_t got = ::read(m_fd, buffer, sizeof(buffer));
                // 0 means that the app closed its output and negative is a read error; no further
                // report can come either way.
                if (got <= 0)
                    return std::nullopt;
                m_pending.append(buffer, got);
            }
        }
        return std::nullopt;
    }

    // Throws away reports that are buffered here or still in the pipe, so that a late one from an
    // earlier press is not paired with the next. poll() with a timeout of 0 keeps the read from
    // blocking on an empty pipe.
    void drain() {
        pollfd fd{m_fd, POLLIN, 0};
        char buffer[256];
        while (::poll(&fd, 1, 0) > 0 && ::read(m_fd, buffer, sizeof(buffer)) > 0) {
        }
        m_pending.clear();
    }

private:
    int m_fd;
    QByteArray m_pending;
};

// Like spawn(), but the child's standard output comes back through `*output`, which the caller
// must close. On failure it returns 0 with both ends of the pipe closed and `*output` untouched.
// The parent closes its copy of the write end in either case: while that were open, reading would
// never reach an end after the child exits.
pid_t spawnWithOutput(const QString &program, const QString &dataDir, int *output) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (text.rfind("QUILLTIDE_DATA_DIR=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            text.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("XDG_RUNTIME_DIR=" + g_runtimeDir.toStdString());
    environment.push_back("QUILLTIDE_DATA_DIR=" + dataDir.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.toStdString();
    char *args[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and its copy of the read end
    // is closed, so the bench is the only reader.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed) {
        ::close(fds[0]);
        return 0;
    }
    *output = fds[0];
    return pid;
}

// Runs a command through the shell and blocks until it ends. Each part is put in single quotes, so
// no part may itself contain one.
int runQuiet(const QStringList &command) {
    QStringList quoted;
    for (const QString &part : command)
        quoted << QLatin1Char('\'') + part + QLatin1Char('\'');
    return std::system((quoted.join(QLatin1Char(' ')) + QStringLiteral(" >/dev/null 2>&1"))
                           .toLocal8Bit()
                           .constData());
}

// The file name is written out here, so it has to stay the one that the program opens in its data
// folder.
void generate(const QString &dataDir, int chats) {
    bench::HistoryShape shape;
    shape.chats = chats;
    shape.revisionsPerChat = 4;
    bench::generateHistoryFile(QDir(dataDir).filePath(QStringLiteral("quilltide.db")), shape);
}

// Picks one field out of every sample for the median, as in collect(capture, &Forward::exitMs).
template <typename T> QList<double> collect(const QList<T> &samples, double T::*field) {
    QList<double> values;
    for (const T &sample : samples)
        values << sample.*field;
    return values;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Applies to the launch timings only; memory is sampled 3 times, and the second start and the
    // hotkey 30 times per case.
    int runs = 15;
    bool start = true;
    bool memory = true;
    bool breakdown = false;
    bool second = true;
    bool hotkey = true;
    // Unknown arguments are ignored. `--runs` takes the next argument as its number, and as the
    // last argument it has no effect.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--runs" && i + 1 < argc)
            runs = QByteArray(argv[++i]).toInt();
        else if (argument == "--skip-start")
            start = false;
        else if (argument == "--skip-memory")
            memory = false;
        else if (argument == "--breakdown")
            breakdown = true;
        else if (argument == "--skip-second")
            second = false;
        else if (argument == "--skip-hotkey")
            hotkey = false;
    }
    g_binDir = QCoreApplication::applicationDirPath();
    g_program = QStringLiteral(QUILLTIDE_EXECUTABLE);
    const QString baseline = QDir(g_binDir).filePath(QStringLiteral("bench_baseline_window"));

    QTemporaryDir runtime;
    // The XDG specification requires a runtime folder that only its owner can access, mode 0700.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    g_runtimeDir = runtime.path();

    // Declared before the Watcher, so it is destroyed after it and the server outlives the
    // connection.
    test::XvfbServer xvfb;
    if (xvfb.display().isEmpty()) {
        std::fprintf(stderr, "bench_launch: Xvfb did not start\n");
        return 1;
    }
    // Has to come before the Watcher, which connects through DISPLAY, and before every spawn, as
    // the children get a copy of this environment.
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    Watcher watcher;

    QTemporaryDir history10k;
    QTemporaryDir history30k;
    std::printf("generating 10,000 chats...\n");
    std::fflush(stdout);
    generate(history10k.path(), 10000);
    // One start each to make the vault and its salt, so that every measured start finds them.
    timeToMap(watcher, g_program, history10k.path());

    if (start) {
        QList<double> base, empty, loaded;
        // Each run starts all three in turn, so that a slow spell of the machine falls on the
        // floor as well as on the program and the ratios stay comparable.
        for (int run = 0; run < runs; ++run) {
            // New in every run: a start writes into its data folder, so a folder that was used
            // before would no longer be an empty one.
            QTemporaryDir fresh;
            if (const auto ms = timeToMap(watcher, baseline, {}))
                base << *ms;
            if (const auto ms = timeToMap(watcher, g_program, fresh.path()))
                empty << *ms;
            if (const auto ms = timeToMap(watcher, g_program, history10k.path()))
                loaded << *ms;
        }
        const double floor = bench::median(base);
        std::printf("\nlaunch -> window mapped (median of %d runs, X server, no window manager)\n",
                    runs);
        std::printf("  %-22s %9s %7s\n", "program", "ms", "ratio");
        std::printf("  %-22s %9.1f %7.2f\n", "bare Qt Widgets window", floor, 1.0);
        std::printf("  %-22s %9.1f %7.2f\n", "empty data folder", bench::median(empty),
                    bench::median(empty) / floor);
        std::printf("  %-22s %9.1f %7.2f\n", "10,000 chats", bench::median(loaded),
                    bench::median(loaded) / floor);
        std::fflush(stdout);
    }

    if (memory) {
        std::printf("generating 30,000 chats...\n");
        std::fflush(stdout);
        // Made only when memory is measured, as no other section uses this folder.
        generate(history30k.path(), 30000);
        timeToMap(watcher, g_program, history30k.path());
        const struct {
            const char *name;
            QString program;
            QStringList arguments;
            // Empty means a fresh temporary folder for each sample.
            QString folder;
            // Longer for a larger history, so that loading it and the work after it can finish
            // before the memory is read.
            int idleMs;
        } cases[] = {{"bare Qt window", baseline, {QStringLiteral("--stay")}, {}, 4000},
                     {"empty", g_program, {}, {}, 4000},
                     {"10,000 chats", g_program, {}, history10k.path(), 8000},
                     {"30,000 chats", g_program, {}, history30k.path(), 15000}};
        // In turns, so that a busy moment of the machine does not fall on one case only.
        QList<Memory> samples[std::size(cases)];
        for (int run = 0; run < 3; ++run) {
            for (size_t c = 0; c < std::size(cases); ++c) {
                QTemporaryDir fresh;
                const QString folder = cases[c].folder.isEmpty() ? fresh.path() : cases[c].folder;
                // The breakdown is printed in the first round only, once for each case.
                const char *shown = breakdown && run == 0 ? cases[c].name : nullptr;
                if (const auto sample = idleMemory(watcher, cases[c].program, cases[c].arguments,
                                                   folder, cases[c].idleMs, shown))
                    samples[c] << *sample;
            }
        }
        std::printf("\nidle memory (median of 3 starts)\n  %-14s %8s %8s %8s\n", "data folder",
                    "Rss MiB", "Rss MB", "Pss MiB");
        for (size_t c = 0; c < std::size(cases); ++c) {
            // The median is in KiB and is shown in both units: 102,400 KiB is 100.0 MiB, and
            // 102,400 * 1024 / 1e6 = 104.9 MB.
            const double rss = bench::median(collect(samples[c], &Memory::rssKiB));
            std::printf("  %-14s %8.1f %8.1f %8.1f\n", cases[c].name, rss / 1024.0,
                        rss * 1024.0 / 1e6,
                        bench::median(collect(samples[c], &Memory::pssKiB)) / 1024.0);
        }
        std::fflush(stdout);
    }

    if (second) {
        // Started only now because the launch timings are taken without a window manager. It stays
        // up for the hotkey section, which starts one itself only if this section was skipped.
        if (!xvfb.startWindowManager()) {
            std::fprintf(stderr, "bench_launch: openbox did not start\n");
            return 1;
        }
        QTemporaryDir folder;
        // This one window stays up through all the runs, and the second starts use its data
        // folder, so they meet a running window.
        const pid_t window = spawn(g_program, {}, folder.path());
        if (window == 0 || !watcher.waitFor(isClientMap, 20000)) {
            std::fprintf(stderr, "bench_launch: the window did not come up\n");
            stop(window);
            return 1;
        }
        // Lets the window finish starting, so that its own start-up work is not counted in the
        // first run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Created after the wait above, so its own mapping cannot be mistaken for the program's
        // window coming up.
        OtherWindow other(watcher);
        QList<Forward> activate, capture, bare;
        for (int run = 0; run < 30; ++run) {
            if (const auto sample = secondStart(watcher, other, {}, folder.path()))
                activate << *sample;
            // A capture with nothing to take stays where it is: give it a new text each time.
            offerClipboard(QStringLiteral("second start %1").arg(run));
            if (const auto sample =
                    secondStart(watcher, other, {QStringLiteral("capture")}, folder.path()))
                capture << *sample;
            // /bin/true does almost nothing, so its row shows what spawning and reaping a process
            // costs by itself.
            if (const auto sample = runToEnd(QStringLiteral("/bin/true"), {}, {}))
                bare << *sample;
        }
        stop(window);
        std::printf("\nwith the window running (median of 30; openbox; ms)\n");
        std::printf("  %-18s %5s %12s %12s %8s\n", "command", "runs", "window active",
                    "process end", "CPU");
        // The rows refer to the lists and do not copy them. The printed count is that of the runs
        // that succeeded, which can be below 30.
        const struct {
            const char *name;
            const QList<Forward> &samples;
        } rows[] = {{"quilltide", activate}, {"quilltide capture", capture}, {"true", bare}};
        for (const auto &row : rows)
            std::printf("  %-18s %5lld %12.1f %12.1f %8.2f\n", row.name,
                        static_cast<long long>(row.samples.size()),
                        bench::median(collect(row.samples, &Forward::activeMs)),
                        bench::median(collect(row.samples, &Forward::exitMs)),
                        bench::median(collect(row.samples, &Forward::cpuMs)));
    }
    if (hotkey) {
        // With the second-start section on, openbox is already running and must not be started
        // again.
        if (!second && !xvfb.startWindowManager()) {
            std::fprintf(stderr, "bench_launch: openbox did not start\n");
            return 1;
        }
        // Everything the app finds at its start has to be in place before the spawn below: the
        // stored setting and the owned tray selection.
        QTemporaryDir folder;
        // Background mode on, and a tray to close the window to.
        QFile localStorage(QDir(folder.path()).filePath(QStringLiteral("local-storage.json")));
        if (!localStorage.open(QIODevice::WriteOnly) ||
            localStorage.write(R"({"keep-running-in-background":"true"})") < 0 ||
            !watcher.ownTray()) {
            std::fprintf(stderr, "bench_launch: no background mode or tray for the hotkey\n");
            return 1;
        }
        // QFile buffers its writes, so the setting is sure to be on disk for the app only after
        // this close.
        localStorage.close();
        int output = -1;
        const pid_t window = spawnWithOutput(
            QDir(g_binDir).filePath(QStringLiteral("bench_capture_app")), folder.path(), &output);
        if (window == 0 || !watcher.waitFor(isClientMap, 20000)) {
            std::fprintf(stderr, "bench_launch: the capture app did not come up\n");
            stop(window);
            return 1;
        }
        // Registered and idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        // Read while the app's window is the only one and before OtherWindow takes the focus. The
        // id is used for every later minimise and close.
        const xcb_window_t appWindow = watcher.activeWindow();
        OtherWindow other(watcher);
        TextReports reports(output);
        QList<double> floors;
        enum class Away { behind, minimised, closed };
        struct State {
            const char *name;
            Away away;
            QList<double> samples;
        } states[] = {{"behind another", Away::behind, {}},
                      {"minimised", Away::minimised, {}},
                      {"closed to tray", Away::closed, {}}};
        // Counts across all three states, so no two presses offer the same text.
        int press = 0;
        for (State &state : states) {
            for (int run = 0; run < 30; ++run) {
                // Every run begins with the bench's window in front, which by itself is the
                // "behind another" case; the other two states add a step to it.
                if (!other.activate())
                    continue;
                if (state.away == Away::minimised)
                    runQuiet({QStringLiteral("xdotool"), QStringLiteral("windowminimize"),
                              QString::number(appWindow)});
                if (state.away == Away::closed) {
                    // Closing is only a request, so the loop below waits up to 3 s for the window
                    // to go. If it is still visible then, the run is skipped, as it would measure
                    // the wrong state.
                    watcher.close(appWindow);
                    const Clock::time_point asked = Clock::now();
                    while (watcher.isViewable(appWindow) && msSince(asked) < 3000)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (watcher.isViewable(appWindow)) {
                        std::fprintf(stderr, "bench_launch: the window did not close\n");
                        continue;
                    }
                }
                offerClipboard(QStringLiteral("captured text %1").arg(++press));
                // Gives xclip time to take over the clipboard before the hotkey makes the app read
                // it.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                reports.drain();
                runQuiet({QStringLiteral("xdotool"), QStringLiteral("key"),
                          QStringLiteral("ctrl+shift+q")});
                // runQuiet() returns once xdotool has pressed and released the keys and exited, so
                // the time starts from there.
                const Clock::time_point released = Clock::now();
                // No report within 5 s adds no sample, so the count in the table shows how many
                // presses arrived.
                if (const auto arrived = reports.next(5000))
                    state.samples
                        << std::chrono::duration<double, std::milli>(*arrived - released).count();
                // Lets the app settle after the capture before the next run takes the focus away
                // again.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        for (int run = 0; run < 30; ++run) {
            other.activate();
            const Clock::time_point start = Clock::now();
            runQuiet({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("ctrl+c")});
            // A copy keystroke sent the same way is timed as a whole process, and the fixed 100 ms
            // is added: 12 ms for xdotool gives a floor of 112 ms.
            floors << msSince(start) + 100.0;
        }
        // The app ends before its pipe is closed: writing to a pipe without a reader would raise
        // SIGPIPE in it during shutdown.
        stop(window);
        ::close(output);
        const double floor = bench::median(floors);
        std::printf("\nhotkey released -> text in the Input Prompt (30 presses each; ms)\n");
        std::printf("  %-16s %5s %8s %8s %10s\n", "window", "runs", "median", "max", "over floor");
        std::printf("  %-16s %5lld %8.1f %8.1f %10s\n", "floor (fixed)",
                    static_cast<long long>(floors.size()), floor,
                    *std::max_element(floors.begin(), floors.end()), "");
        for (const State &state : states) {
            const double median = bench::median(state.samples);
            // A state in which no press arrived has no samples, and max_element on an empty list
            // returns end(), which must not be dereferenced. The floors need no such check, as
            // each of their 30 runs adds a value.
            const double max = state.samples.isEmpty()
                                   ? 0
                                   : *std::max_element(state.samples.begin(), state.samples.end());
            std::printf("  %-16s %5lld %8.1f %8.1f %10.1f\n", state.name,
                        static_cast<long long>(state.samples.size()), median, max, median - floor);
        }
    }
    return 0;
}

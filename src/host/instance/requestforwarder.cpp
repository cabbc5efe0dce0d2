/*
 * Passes one request line to a running window over its Unix socket and reports whether the window
 * accepted it. The constructor works out the data folder and the socket folder from the
 * environment, derives the socket path from both and keeps it only if every check passes;
 * forward() then connects, writes and waits for the answer. The path must match the one
 * SingleInstance computes, or the running window is not found. Failed steps end in an empty path
 * or false, never in a repair of what is on disk.
 */
#include "host/instance/requestforwarder.h"

#include "host/bundleidentifier.h"

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quilltide {

namespace {

// One budget for the whole answer, not for each poll.
constexpr int kAnswerTimeoutMs = 3000;
constexpr size_t kLongestToken = 511;

// Unset and empty variables look the same to the callers: both give an empty string.
std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isAbsolute(const std::string &path) {
    return !path.empty() && path.front() == '/';
}

// The data folder as the window resolves it.
std::optional<std::string> dataFolder() {
    if (const std::string overridden = environment("QUILLTIDE_DATA_DIR"); !overridden.empty())
        return RequestForwarder::cleanAbsolute(overridden);
    const std::string home = environment("HOME");
    std::string base = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset. With HOME=/home/u the base becomes
    // /home/u/.local/share; without an absolute HOME there is no data folder.
    if (!isAbsolute(base)) {
        if (!isAbsolute(home))
            return std::nullopt;
        base = home + "/.local/share";
    }
    return RequestForwarder::cleanAbsolute(base + '/' + identity::kBundleIdentifier);
}

// Stricter than InstanceFolder::isPrivate(): the permission bits must be exactly 0700, so a folder
// with 0500 passes there but not here.
bool isPrivateFolder(const std::string &path) {
    struct stat status {};
    return isAbsolute(path) && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

// The folder the single instance keeps its socket in: the private runtime folder, else the
// data folder's own "run" folder. Anything else is left to the window module.
std::optional<std::string> instanceFolder(const std::string &dataDir) {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return RequestForwarder::cleanAbsolute(runtime);
    const std::string fallback = dataDir + "/run";
    // Unlike InstanceFolder::choose(), this neither creates the folder nor tightens its mode; a
    // missing one simply means no shortcut.
    if (isPrivateFolder(fallback))
        return fallback;
    return std::nullopt;
}

// Printable ASCII without spaces, as X startup ids and xdg-activation tokens are.
bool isToken(const std::string &token) {
    if (token.empty() || token.size() > kLongestToken)
        return false;
    // A space would split the request line's fields. Bytes above 127 fail either way: as negative
    // values where char is signed, by the upper bound where it is not.
    for (const char c : token)
        if (c <= ' ' || c >= 127)
            return false;
    return true;
}

std::string launcherToken() {
    const std::string token = environment("XDG_ACTIVATION_TOKEN");
    return token.empty() ? environment("DESKTOP_STARTUP_ID") : token;
}

// Owns the descriptor, so every early return in forward() closes it; a copy would close it twice.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Clamped at zero because poll() takes a negative timeout as "wait forever".
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// Each early return leaves m_socketPath empty, which makes forward() give up at once.
// sodium_init() returns 1 when already initialised, so only a negative result is a failure.
RequestForwarder::RequestForwarder() {
    // A restarted window waits for its predecessor, which may still answer: no shortcut then.
    if (!environment("QUILLTIDE_RESTART_AFTER_PID").empty() || sodium_init() < 0)
        return;
    const std::optional<std::string> data = dataFolder();
    if (!data)
        return;
    const std::optional<std::string> runtime = instanceFolder(*data);
    if (!runtime)
        return;
    const std::string path = socketPathFor(*runtime, *data);
    // Only a socket of the user's own is spoken to.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::geteuid())
        return;
    // Strictly shorter than sun_path, because forward() also copies the terminating null.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return;
    m_socketPath = path;
}

std::string RequestForwarder::socketPathFor(const std::string &runtimeDir,
                                            const std::string &dataDir) {
    // The bytes are hashed as given, so dataDir must already be clean: "/a/b" and "/a/b/" would
    // name different sockets.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(dataDir.data()),
                       dataDir.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
    return runtimeDir + "/quilltide-" + std::string(hex, 16) + ".sock";
}

// Works on the text alone and resolves no links. "/a//b/../c/." gives the parts a and c, hence
// "/a/c"; a ".." at the root is dropped, and "/.." gives "/". The result is empty only when the
// working folder is needed and cannot be read.
std::string RequestForwarder::cleanAbsolute(const std::string &path) {
    std::string absolute = path;
    if (!isAbsolute(absolute)) {
        std::vector<char> buffer(4096);
        if (!::getcwd(buffer.data(), buffer.size()))
            return {};
        absolute = std::string(buffer.data()) + '/' + absolute;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string clean;
    for (const std::string &part : parts)
        clean += '/' + part;
    return clean.empty() ? std::string("/") : clean;
}

bool RequestForwarder::forward(const std::string &request) const {
    if (!m_socketPath)
        return false;
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_socketPath->c_str(), m_socketPath->size() + 1);
    // A socket left by a window that has ended refuses at once: the module then starts one.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return false;
    std::string line = request;
    // An unsuitable token is left out and the request still goes. With the token abc, "activate"
    // is sent as "activate token=abc" and a newline.
    if (const std::string token = launcherToken(); isToken(token))
        line += " token=" + token;
    line += '\n';
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a window that hung up into an error return; SIGPIPE would by default
        // end this process. send() may take only part of the line, hence the loop.
        const ssize_t wrote =
            ::send(socket.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        sent += static_cast<size_t>(wrote);
    }
    std::string answer;
    // The size cap ends the wait for a peer that never sends a newline. The last read may
    // overshoot it, up to 63 + 64 = 127 bytes.
    while (answer.find('\n') == std::string::npos && answer.size() < 64) {
        pollfd waiting{socket.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        // The retry recomputes the remaining time, so signals do not extend the wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[64];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A closed connection still goes to the comparison below, where an "ok" cut off before its
        // newline counts as no.
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    // The whole answer must match, so "unknown" or extra bytes after the newline give false.
    return answer == "ok\n";
}

} // namespace quilltide

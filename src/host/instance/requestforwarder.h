#pragma once

#include <optional>
#include <string>

namespace quilltide {

// Hands a second start's request ("activate", or "capture") to the window already running on
// the same data folder, before any of the window's libraries are loaded: the launcher tries
// this first and loads the window module only when no window answers. It speaks the single
// instance's line protocol on the same socket, so it uses no Qt; where it cannot be sure of
// that socket (no private folder for it, a socket that is not the user's own, a restart that
// waits for its predecessor) it does not try,
// and the window module's own claim decides as before.
class RequestForwarder final {
public:
    // Reads the environment as the window does for the data folder and the runtime folder.
    RequestForwarder();

    // The running window's socket, or nothing when this start should not try it.
    const std::optional<std::string> &socketPath() const { return m_socketPath; }

    // Sends `request` with the launcher's activation token, if any; true once the window
    // answered that it took it. False, quickly, when no window listens.
    bool forward(const std::string &request) const;

    // The socket of the window for `dataDir` in the runtime folder `runtimeDir`, as the single
    // instance names it: "quilltide-" and the first 16 hex digits of the SHA-256 of the data
    // folder's clean absolute path.
    static std::string socketPathFor(const std::string &runtimeDir, const std::string &dataDir);
    // `path` made absolute against the working folder and cleaned of ".", ".." and repeated
    // or trailing separators.
    static std::string cleanAbsolute(const std::string &path);

private:
    std::optional<std::string> m_socketPath;
};

} // namespace quilltide

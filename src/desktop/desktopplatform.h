#pragma once

#include <QString>

namespace quilltide {

class HostServices;

// The operating system family that decides which paste commands are used.
enum class DesktopPlatform { MacOS, Windows, Linux };

// Works out the platform for sending: the host's answer first, an environment description
// when the host cannot be asked.
class PlatformDetection final {
public:
    // "macos" and "windows" name themselves; every other answer is Linux.
    static DesktopPlatform fromPlatformName(const QString &name);
    // Lower-cased text containing "mac" is macOS, else containing "win" is Windows, else Linux.
    static DesktopPlatform fromDescription(const QString &description);
    // Asks the OS information service; without one (or outside the host) falls back to the
    // description of the system this program was built for.
    static DesktopPlatform detect(HostServices *services);
};

} // namespace quilltide

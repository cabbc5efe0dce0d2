#include "desktop/desktopplatform.h"

#include "host/error.h"
#include "host/hostservices.h"

#include <QSysInfo>

namespace quilltide {

DesktopPlatform PlatformDetection::fromPlatformName(const QString &name) {
    if (name == QLatin1StringView("macos"))
        return DesktopPlatform::MacOS;
    if (name == QLatin1StringView("windows"))
        return DesktopPlatform::Windows;
    return DesktopPlatform::Linux;
}

DesktopPlatform PlatformDetection::fromDescription(const QString &description) {
    const QString lower = description.toLower();
    if (lower.contains(QLatin1StringView("mac")))
        return DesktopPlatform::MacOS;
    if (lower.contains(QLatin1StringView("win")))
        return DesktopPlatform::Windows;
    return DesktopPlatform::Linux;
}

DesktopPlatform PlatformDetection::detect(HostServices *services) {
    if (services) {
        try {
            return fromPlatformName(services->osInfo().platform());
        } catch (const Error &) {
            // No OS information service registered: fall through to the build's own view.
        }
    }
    // productType() is "macos", "windows" or a distribution name such as "debian".
    return fromDescription(QSysInfo::productType());
}

} // namespace quilltide

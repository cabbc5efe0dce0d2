/*
 * Gathers the application's name, version and main window settings as compile-time constants, and
 * hands out the name, version and bundle identifier as QString. The conversions read Latin-1, so
 * the constants must stay within that character set.
 */
#pragma once

#include "host/bundleidentifier.h"

#include <QString>

namespace quilltide::identity {

// Fixed at build time; the updater compares against kVersion.
inline constexpr char kProductName[] = "Quilltide";
inline constexpr char kVersion[] = "0.2.0";
inline constexpr char kWindowLabel[] = "main";
inline constexpr char kWindowTitle[] = "Quilltide";
inline constexpr int kInitialWidth = 900;
inline constexpr int kInitialHeight = 700;
inline constexpr int kMinimumWidth = 600;
inline constexpr int kMinimumHeight = 500;

inline QString productName() {
    return QString::fromLatin1(kProductName);
}
inline QString version() {
    return QString::fromLatin1(kVersion);
}
inline QString bundleIdentifier() {
    return QString::fromLatin1(kBundleIdentifier);
}

} // namespace quilltide::identity

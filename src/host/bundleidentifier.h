#pragma once

namespace quilltide::identity {

// The application's id: the data folder's name, the desktop entry's and the keyring's. Kept
// free of Qt, as the launcher uses it before any library is loaded.
inline constexpr char kBundleIdentifier[] = "com.quilltide.des";

} // namespace quilltide::identity

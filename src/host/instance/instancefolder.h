#pragma once

#include <QString>

namespace quilltide {

// Where the single-instance lock and socket live: the session's runtime folder when it is
// really private, else a folder of the user's own inside the data folder. Never a name in a
// shared temporary folder, where another account could create it first.
class InstanceFolder final {
public:
    // Throws Error, naming the folder, when the fallback exists but is not the user's alone.
    static QString choose(const QString &dataDir);
    // A folder, not a link, owned by this user, with no rights for anyone else.
    static bool isPrivate(const QString &path);
    // An existing entry that is not this user's of the given type (S_IFREG, S_IFSOCK): the
    // reason to refuse it, else empty.
    static QString foreignEntry(const QString &path, unsigned type);
};

} // namespace quilltide

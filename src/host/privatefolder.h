#pragma once

#include <QString>

namespace quilltide {

// The data folder holds chats, settings and the key vault: only its owner may read it.
class PrivateFolder final {
public:
    // Creates `path` (and missing parents) with mode 0700, or takes the group's and others'
    // rights away from an existing folder of this user and from the files in it. False when
    // the folder cannot be created.
    static bool prepare(const QString &path);
};

} // namespace quilltide

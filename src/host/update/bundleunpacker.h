#pragma once

#include <QString>

namespace quilltide {

// Unpacks a gzip-compressed tar archive of a bundle into an empty folder, refusing every
// entry that could write outside it: absolute paths, "..", links that point outside or pass
// through another link, and device, pipe or socket files. Set-id bits are dropped, and what
// it unpacks to is bounded in bytes and entries.
class BundleUnpacker final {
public:
    struct Limits {
        // Unpacked bytes, at most this many times the archive's own size...
        qint64 maxExpansion = 4;
        // ...and never more than this.
        qint64 maxBytes = 1024LL * 1024 * 1024;
        int maxEntries = 20000;
    };

    // Throws Error at the first refused or unreadable entry, naming it; what was written so
    // far stays in destination for the caller to remove.
    static void unpack(const QString &archivePath, const QString &destination,
                       const Limits &limits);
    static void unpack(const QString &archivePath, const QString &destination);
};

} // namespace quilltide

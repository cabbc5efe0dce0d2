#pragma once

#include <QString>

namespace quilltide {

// Unpacks a gzip-compressed tar archive of a bundle into an empty folder, refusing every
// entry that could write outside it: absolute paths, "..", links that point outside, and
// device, pipe or socket files. Set-id bits are dropped.
class BundleUnpacker final {
public:
    // Throws Error at the first refused or unreadable entry; what was written so far stays
    // in destination for the caller to remove.
    static void unpack(const QString &archivePath, const QString &destination);
};

} // namespace quilltide

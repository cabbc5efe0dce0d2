#pragma once

#include "model/records.h"

#include <QByteArray>

namespace quilltide {

// A skill package as one ZIP archive: every file at its path, so the whole package sits in one
// folder named after the skill. Each folder gets a directory entry just before the first file
// inside it; names are UTF-8 and entries are stored uncompressed.
class SkillArchive final {
public:
    // The archive's bytes; fails with Error carrying libzip's message.
    static QByteArray build(const SkillPackage &package);
};

} // namespace quilltide

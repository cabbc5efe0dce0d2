#pragma once

#include "refine/keepchecks/keepreport.h"

namespace quilltide {

// Runs every keep-check on a rewrite: what the model was given against what it gave back.
class KeepCheck final {
public:
    static KeepReport run(const QString &input, const QString &result);
};

} // namespace quilltide

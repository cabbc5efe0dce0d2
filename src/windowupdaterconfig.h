#pragma once

#include "host/update/releaseupdater.h"

namespace quilltide {

// Where the window's updater looks for releases and which key it trusts. The installed window
// module takes the build's values; a test build of the module may link another definition.
UpdaterConfig windowUpdaterConfig();

} // namespace quilltide

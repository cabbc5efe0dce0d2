/*
 * Lets the window's updater run on the values fixed in the build.
 */
#include "windowupdaterconfig.h"

namespace quilltide {

UpdaterConfig windowUpdaterConfig() {
    return ReleaseUpdater::configFromBuild();
}

} // namespace quilltide

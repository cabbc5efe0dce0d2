#pragma once

// The kinds are the logic layers' own, so their notices reach the toast area unchanged.
#include "refine/toastsink.h"

#include <QString>

namespace quilltide {

// The Lucide symbol of each kind: circle-check, info, triangle-alert, octagon-x.
QString toastIconName(ToastKind kind);

} // namespace quilltide

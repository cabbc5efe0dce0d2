/*
 * Maps a column width to its class: 439 is Narrow, 440 Medium, 560 Wide.
 */
#include "ui/widgets/widthclass.h"

namespace quilltide {

WidthClass widthClassFor(int columnWidth) {
    if (columnWidth < 440)
        return WidthClass::Narrow;
    if (columnWidth < 560)
        return WidthClass::Medium;
    return WidthClass::Wide;
}

} // namespace quilltide

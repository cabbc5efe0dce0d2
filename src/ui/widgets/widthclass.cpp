#include "ui/widgets/widthclass.h"

namespace quilltide {

WidthClass widthClassFor(int columnWidth) {
    if (columnWidth < 640)
        return WidthClass::Narrow;
    if (columnWidth < 768)
        return WidthClass::Medium;
    return WidthClass::Wide;
}

} // namespace quilltide

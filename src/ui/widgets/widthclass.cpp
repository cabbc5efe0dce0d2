#include "ui/widgets/widthclass.h"

namespace quilltide {

WidthClass widthClassFor(int windowWidth) {
    if (windowWidth < 640)
        return WidthClass::Narrow;
    if (windowWidth < 768)
        return WidthClass::Medium;
    return WidthClass::Wide;
}

} // namespace quilltide

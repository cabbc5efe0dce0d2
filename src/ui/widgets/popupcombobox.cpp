/*
 * Signals before the base class opens the list, so directly connected slots can refill it first.
 */
#include "ui/widgets/popupcombobox.h"

namespace quilltide {

void PopupComboBox::showPopup() {
    Q_EMIT popupAboutToShow();
    QComboBox::showPopup();
}

} // namespace quilltide

#pragma once

#include <QComboBox>

namespace quilltide {

// A combo box that says when its list is about to open, so the list can be brought up to date
// on demand instead of ahead of time.
class PopupComboBox final : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

Q_SIGNALS:
    void popupAboutToShow();
};

} // namespace quilltide

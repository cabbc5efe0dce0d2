#pragma once

#include "ui/widgets/confirmationdialog.h"

namespace quilltide {

// Asks before a running comparison is closed: "Cancel" or "Stop and close".
class StopComparisonDialog final : public ConfirmationDialog {
    Q_OBJECT
public:
    explicit StopComparisonDialog(QWidget *parent = nullptr);
};

} // namespace quilltide

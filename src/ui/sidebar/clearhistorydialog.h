#pragma once

#include "ui/widgets/confirmationdialog.h"

namespace quilltide {

class AppStore;

// "Clear All History?": deletes every chat and its versions; folders, tags, skills, templates
// and analytics stay.
class ClearHistoryDialog final : public ConfirmationDialog {
    Q_OBJECT
public:
    explicit ClearHistoryDialog(AppStore &store, QWidget *parent = nullptr);

    QPushButton *clearButton() const { return confirmButton(); }
};

} // namespace quilltide

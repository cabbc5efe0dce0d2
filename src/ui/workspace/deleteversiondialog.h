#pragma once

#include "ui/widgets/confirmationdialog.h"

namespace quilltide {

// Asks before a version (never v1) is deleted: "Cancel" or "Delete".
class DeleteVersionDialog final : public ConfirmationDialog {
    Q_OBJECT
public:
    DeleteVersionDialog(int versionIndex, QWidget *parent = nullptr);

    static QString message(int versionIndex);
    int versionIndex() const { return m_index; }
    QPushButton *deleteButton() const { return confirmButton(); }

private:
    int m_index;
};

} // namespace quilltide

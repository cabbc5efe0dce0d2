#pragma once

#include "ui/widgets/confirmationdialog.h"

namespace quilltide {

// Asks before a tag goes, saying how many versions carry it (they keep everything else).
class DeleteTagDialog final : public ConfirmationDialog {
    Q_OBJECT
public:
    DeleteTagDialog(const QString &name, int versions, QWidget *parent = nullptr);

    static QString description(int versions);
};

} // namespace quilltide

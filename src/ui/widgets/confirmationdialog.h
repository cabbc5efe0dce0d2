#pragma once

#include <QDialog>

class QPushButton;

namespace quilltide {

// The base of the modal questions that guard a step which cannot be undone: a title, a
// description and "Cancel" beside a red confirm button. Cancel closes it as rejected and holds
// the focus, so a slip of the Return key never confirms; what confirming does is the owner's.
class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

protected:
    ConfirmationDialog(const QString &title, const QString &description,
                       const QString &confirmLabel, QWidget *parent);

private:
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace quilltide

#pragma once

#include <QDialog>

class QPushButton;

namespace quilltide {

// Asks before a version (never v1) is deleted: "Cancel" or "Delete".
class DeleteVersionDialog final : public QDialog {
    Q_OBJECT
public:
    DeleteVersionDialog(int versionIndex, QWidget *parent = nullptr);

    static QString message(int versionIndex);
    int versionIndex() const { return m_index; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    int m_index;
    QPushButton *m_cancel;
    QPushButton *m_delete;
};

} // namespace quilltide

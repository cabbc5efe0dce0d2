#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quilltide {

class AppStore;

// "Manage tags…": every tag in a list; the chosen one can be renamed, given another colour or
// deleted (after a question that says how many versions carry it).
class TagLibraryDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TagLibraryDialog(AppStore &store, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *colorPicker() const { return m_color; }
    QLabel *problem() const { return m_problem; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }

    // Why `name` cannot be the chosen tag's new name; "" when it can.
    QString nameProblem(const QString &name) const;

Q_SIGNALS:
    // A save or a deletion has finished (for tests and the busy state).
    void settled();

private:
    void fill();
    void showChosen();
    void updateButtons();
    QString chosenId() const;
    void save();
    void askDelete();

    AppStore &m_store;
    QListWidget *m_list;
    QLineEdit *m_name;
    QComboBox *m_color;
    QLabel *m_problem;
    QPushButton *m_save;
    QPushButton *m_delete;
    QPushButton *m_close;
    bool m_busy = false;
};

} // namespace quilltide

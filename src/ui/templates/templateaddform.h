#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quilltide {

// The form of the template manager that adds a template: a name, a content and the buttons
// "Add Template" (enabled only while both fields hold more than white space and the name
// check accepts the name, whose reason shows under the field) and "Cancel". Either button
// empties the fields.
class TemplateAddForm final : public QFrame {
    Q_OBJECT
public:
    explicit TemplateAddForm(QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *contentField() const { return m_content; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }

    void clear();
    // Answers why a (trimmed, non-blank) name cannot be used, or an empty text.
    void setNameCheck(std::function<QString(const QString &)> check);
    QLabel *nameProblem() const { return m_nameProblem; }

Q_SIGNALS:
    // Name and content already trimmed.
    void addRequested(const QString &name, const QString &content);
    void cancelled();

private:
    void updateAddButton();

    QLineEdit *m_name;
    QLabel *m_nameProblem;
    std::function<QString(const QString &)> m_check;
    QPlainTextEdit *m_content;
    QPushButton *m_add;
    QPushButton *m_cancel;
};

} // namespace quilltide

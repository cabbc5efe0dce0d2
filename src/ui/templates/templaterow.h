#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quilltide {

// One template in the template manager's list: a disclosure button with the name (and
// "(default)" for built-ins), edit and delete buttons, the content below a rule while open,
// and in edit mode a name and content editor with "Save" and "Cancel". The row only asks;
// the manager decides which row is open or edited and changes the store.
class TemplateRow final : public QFrame {
    Q_OBJECT
public:
    explicit TemplateRow(const SystemPrompt &prompt, QWidget *parent = nullptr);

    const SystemPrompt &prompt() const { return m_prompt; }
    // Shows the template as it now stands; an editor being used keeps what was typed.
    void setPrompt(const SystemPrompt &prompt);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // Entering edit mode fills the editor from the template, discarding any earlier draft.
    void setEditing(bool editing);
    bool isEditing() const { return m_editing; }
    void setDeleteEnabled(bool enabled);
    void setPalette(const ThemePalette &palette);

    QToolButton *disclosureButton() const { return m_disclosure; }
    QLabel *defaultMarker() const { return m_defaultMarker; }
    QToolButton *editButton() const { return m_edit; }
    QToolButton *deleteButton() const { return m_delete; }
    QPlainTextEdit *contentView() const { return m_contentView; }
    QLineEdit *nameEditor() const { return m_nameEditor; }
    QPlainTextEdit *contentEditor() const { return m_contentEditor; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Answers why a (trimmed, non-blank) name cannot be used, or an empty text; the reason
    // shows under the name editor and Save waits for another name.
    void setNameCheck(std::function<QString(const QString &)> check);
    QLabel *nameProblem() const { return m_nameProblem; }

Q_SIGNALS:
    void toggleRequested(const QString &id);
    void editRequested(const QString &id);
    void deleteRequested(const QString &id);
    // Name and content already trimmed, neither blank.
    void saveRequested(const QString &id, const QString &name, const QString &content);
    void cancelRequested(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void checkName();
    void updateView();
    void updateElidedName();

    SystemPrompt m_prompt;
    bool m_open = false;
    bool m_editing = false;
    ThemePalette m_palette;
    QWidget *m_header;
    QToolButton *m_disclosure;
    QLabel *m_defaultMarker;
    QToolButton *m_edit;
    QToolButton *m_delete;
    QFrame *m_rule;
    QPlainTextEdit *m_contentView;
    QWidget *m_editor;
    QLineEdit *m_nameEditor;
    QLabel *m_nameProblem;
    std::function<QString(const QString &)> m_check;
    QPlainTextEdit *m_contentEditor;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace quilltide

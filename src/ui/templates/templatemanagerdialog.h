#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quilltide {

class AppStore;
class TemplateAddForm;
class TemplateRow;

// The modal "Prompt Templates" dialog: every template of the store in list order, one row
// open and one row in edit mode at a time, a form to add a user template, and delete without
// asking (refused while a single template is left). All changes go through the store's
// template actions.
class TemplateManagerDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 900;
    static constexpr int kListMaxHeight = 300;

    explicit TemplateManagerDialog(AppStore &store, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);

    QPushButton *addNewButton() const { return m_addNew; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }
    TemplateAddForm *addForm() const { return m_addForm; }
    QScrollArea *listArea() const { return m_listArea; }
    // The rows in list order.
    QList<TemplateRow *> rows() const;
    TemplateRow *row(const QString &id) const { return m_rows.value(id); }

Q_SIGNALS:
    // "Export…" and "Import…": a .json file of the user's templates, chosen by the window.
    void exportRequested();
    void importRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void toggle(const QString &id);
    void edit(const QString &id);
    void closeEditor();
    void openAddForm(bool open);
    // Scrolls the list to the row once it is laid out.
    void revealLater(const QString &id);

    AppStore &m_store;
    ThemePalette m_palette;
    QPushButton *m_addNew;
    QPushButton *m_export;
    QPushButton *m_import;
    TemplateAddForm *m_addForm;
    QScrollArea *m_listArea;
    QWidget *m_listBody;
    QVBoxLayout *m_listLayout;
    QHash<QString, TemplateRow *> m_rows;
    QList<SystemPrompt> m_shown;
    QString m_openId;
    QString m_editingId;
};

} // namespace quilltide

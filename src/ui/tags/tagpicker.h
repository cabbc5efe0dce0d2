#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPushButton;

namespace quilltide {

class AppStore;
class TagChip;
class TagPickerMenu;

// Chooses a set of tags: the chosen ones as chips with x buttons, and "Add tags...", which opens
// the menu of all tags with "Create New Tag". A tag created here is stored at once and joins the
// selection; the selection itself changes nothing until its owner applies it.
class TagPicker final : public QWidget {
    Q_OBJECT
public:
    explicit TagPicker(AppStore &store, QWidget *parent = nullptr);

    const QList<Tag> &selection() const { return m_selection; }
    void setSelection(const QList<Tag> &tags);
    void toggle(const QString &tagId);
    void setPalette(const ThemePalette &palette);

    QPushButton *addButton() const { return m_add; }
    TagPickerMenu *menu() const { return m_menu; }
    QList<TagChip *> chips() const { return m_chips; }

Q_SIGNALS:
    void selectionChanged();

private:
    void rebuildChips();
    void refreshMenu();
    QCoro::Task<> create(QString name, QString color);

    AppStore &m_store;
    QWidget *m_chipArea;
    QPushButton *m_add;
    TagPickerMenu *m_menu;
    QList<TagChip *> m_chips;
    QList<Tag> m_selection;
    ThemePalette m_palette;
};

} // namespace quilltide

#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QFrame>
#include <QSet>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

namespace quilltide {

class TagCreateForm;

// The tag picker's menu, 300 pixels wide: "Select Tags" with one entry per tag (its chip and a
// check mark while it is selected; choosing one keeps the menu open), then "Create New Tag",
// which turns the open menu into the creation form until that is done or cancelled.
class TagPickerMenu final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    explicit TagPickerMenu(QWidget *parent = nullptr);

    void setTags(const QList<Tag> &tags, const QSet<QString> &selectedIds);
    void setPalette(const ThemePalette &palette);
    // Opens in its normal state under `anchor` (above it when the screen ends first).
    void popUnder(QWidget *anchor);
    void showList();
    void showForm();
    bool showsForm() const;

    QLabel *selectLabel() const { return m_selectLabel; }
    QListWidget *list() const { return m_list; }
    TagCreateForm *form() const { return m_form; }
    // The row of "Create New Tag" in list().
    int createRow() const;

Q_SIGNALS:
    void toggled(const QString &tagId);
    void createRequested(const QString &name, const QString &color);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(QListWidgetItem *item);
    void showPage(int page);
    void fitList();

    QStackedWidget *m_pages;
    QLabel *m_selectLabel;
    QListWidget *m_list;
    TagCreateForm *m_form;
    ThemePalette m_palette;
};

} // namespace quilltide

#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace quilltide {

class HoverIntent;
class TemplateHoverCard;

// The open list of the template picker: templates grouped by category under their group
// labels (the current group's label stays at the top while scrolling), an info mark on
// entries that have a description, and a hover card for the entry under the pointer. It is
// drawn inside the window, over the workspace, and closes on a click or focus elsewhere.
class TemplatePickerPopup final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 400;

    TemplatePickerPopup();
    ~TemplatePickerPopup() override;

    void setTemplates(const QList<SystemPrompt> &templates, const QString &selectedId);
    void setPalette(const ThemePalette &palette);
    // Opens under `anchor` (above it when there is no room below), with the selected entry
    // current. The list becomes a child of the anchor's window.
    void popUnder(QWidget *anchor);

    QListWidget *list() const { return m_list; }
    TemplateHoverCard *hoverCard() const;
    // The label pinned at the top of the list: the group being scrolled.
    QString stickyLabel() const;

Q_SIGNALS:
    void templateChosen(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(QListWidgetItem *item);
    void openCard(const QString &id);
    void updateSticky();

    QWidget *m_anchor = nullptr;
    QListWidget *m_list;
    QLabel *m_sticky;
    QPointer<TemplateHoverCard> m_card;
    HoverIntent *m_hover;
    QList<SystemPrompt> m_templates;
    QIcon m_infoIcon;
};

} // namespace quilltide

#pragma once

#include "refine/versionentry.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"

#include <QFrame>
#include <QPointer>

#include <utility>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quilltide {

class HoverIntent;
class VersionChip;
class VersionHoverCard;

// The row under the panes while a chat is open: previous and next, one chip per version (the
// row scrolls sideways when long), a hover card per chip, a menu per chip, and at the right end
// the version bookmark, Compare (with two versions or more), Save, Revise and the selected
// version's model.
class VersionsBar final : public QFrame {
    Q_OBJECT
public:
    explicit VersionsBar(QWidget *parent = nullptr);
    ~VersionsBar() override;

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);
    void setVersions(const QList<VersionEntry> &entries, int selectedIndex);
    // `hasChat` shows the version bookmark; `unsaved` the Save button; `canRevise` Revise.
    void setActions(bool hasChat, bool unsaved, bool canRevise);

    QList<VersionChip *> chips() const { return m_chips; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QPushButton *bookmarkButton() const { return m_bookmark; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *reviseButton() const { return m_revise; }
    QPushButton *compareButton() const { return m_compare; }
    QLabel *modelLabel() const { return m_model; }
    // The card over the chip under the pointer; null until one has first opened.
    VersionHoverCard *hoverCard() const;
    HoverIntent *hoverIntent() const { return m_hover; }
    // The menu of the chip it was last opened on; null until then.
    QMenu *chipMenu() const { return m_menu; }

    // The pair (older, newer) that comparing `version` opens: with the selected version, or,
    // when it is the selected one, with its neighbour (the one before it, v2 for v1).
    static std::pair<int, int> comparePair(int version, int selected);

Q_SIGNALS:
    void selectRequested(int index);
    void deleteRequested(int index);
    void tagsRequested(int index);
    void bookmarkRequested();
    void saveRequested();
    void reviseRequested();
    void compareRequested(int before, int after);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openCard(const QString &key);
    void openMenu(int index, const QPoint &globalPos);
    // "Compare v1 with v3" for comparing `version`.
    QString compareText(int version) const;
    // Moves the keyboard focus to chip `index` (clamped), scrolled into view.
    void focusChip(int index);
    // Previous, the chips (each with its tag and delete buttons), then next, in Tab order.
    void orderTabs();
    void updateIcons();
    // The chips' row as wide as its chips, narrower only when the line runs out of room.
    void fitChips();
    void updateModel();

    QToolButton *m_previous;
    QToolButton *m_next;
    QWidget *m_chipGroup = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_chipRow;
    QPushButton *m_bookmark;
    QPushButton *m_save;
    QPushButton *m_revise;
    QPushButton *m_compare;
    QLabel *m_model;
    QPointer<VersionHoverCard> m_card;
    QMenu *m_menu = nullptr;
    HoverIntent *m_hover;
    QList<VersionChip *> m_chips;
    QList<VersionEntry> m_entries;
    int m_selected = 0;
    bool m_hasChat = false;
    WidthClass m_widthClass = WidthClass::Wide;
    ThemePalette m_palette;
};

} // namespace quilltide

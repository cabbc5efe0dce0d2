#pragma once

#include "refine/versionentry.h"
#include "ui/theme/themepalette.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace quilltide {

// One version in the versions bar: its label (highlighted when selected), a star when
// bookmarked, badges for its change type and for compression, a tag button (kept in sight
// while the version has tags) and a delete button that show while the pointer or the keyboard
// focus is on the chip (the delete button never on v1, whose place still answers a click so the
// refusal can be shown). With the focus on it, Enter selects the version, Delete asks to delete
// it, the arrow keys ask to move to a neighbour and the menu key (or Shift+F10, or a right
// click) asks for the chip's menu.
class VersionChip final : public QFrame {
    Q_OBJECT
public:
    explicit VersionChip(QWidget *parent = nullptr);

    void setEntry(const VersionEntry &entry, int index, bool selected);
    void setPalette(const ThemePalette &palette);

    int index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    QToolButton *selectButton() const { return m_select; }
    QToolButton *tagButton() const { return m_tag; }
    QToolButton *deleteButton() const { return m_delete; }
    // Shown decorations, for the tests: "star", "input", "framework", "both", "compressed".
    QStringList decorations() const;
    // The hover title of the change-type badge and of the compressed badge ("" when absent).
    QString changeBadgeTitle() const;
    QString compressedBadgeTitle() const;
    bool deleteVisible() const { return m_deleteShown; }
    bool tagVisible() const { return m_tagShown; }

Q_SIGNALS:
    void selectRequested(int index);
    void deleteRequested(int index);
    void tagsRequested(int index);
    // Left or Right (-1, +1), Home or End (to the first or last chip).
    void stepRequested(int index, int step);
    void edgeRequested(bool last);
    // At `globalPos`, on the screen.
    void menuRequested(int index, const QPoint &globalPos);
    void hoverEntered(int index);
    void hoverLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateLook();

    QToolButton *m_select;
    QLabel *m_star;
    QLabel *m_change;
    QLabel *m_compressed;
    QToolButton *m_tag;
    QToolButton *m_delete;
    VersionEntry m_entry;
    int m_index = 0;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_deleteShown = false;
    bool m_tagShown = false;
    ThemePalette m_palette;
};

} // namespace quilltide

#pragma once

#include "ui/theme/themepalette.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace quilltide {

// What a point of a sidebar row stands for.
struct RowHit {
    enum class Target { None, Row, More, Star, Delete, Tag };
    Target target = Target::None;
    QString tagId;
    QString toolTip;
    QRect rect;
};

// The base of the sidebar's painted rows: the theme's colours, tinted icons drawn once, the
// hover background and buttons, and hit-testing, so the list view can tell a click on the row
// from one on its buttons or chips.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 24;

    explicit SidebarRowDelegate(QObject *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    const ThemePalette &palette() const { return m_palette; }

    // The row's part under `point` (in view coordinates).
    virtual RowHit hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                           const QPoint &point) const = 0;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    // A Lucide icon in `color`, `size` pixels, filled when `filled`; drawn once per look.
    QPixmap icon(const QString &name, const QColor &color, int size, bool filled = false) const;
    // The hover or selection background of a row; returns whether the row is hovered.
    bool paintRowBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    // A round-cornered button at `rect` with `iconName`, lit when the pointer is on it.
    void paintButton(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &iconName, const QColor &color, bool filled = false) const;
    // The `count` button squares at the right end of the row, right-most last.
    static QList<QRect> buttonRects(const QRect &row, int count);
    static QFont sized(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal);

private:
    ThemePalette m_palette;
    mutable QHash<QString, QPixmap> m_icons;
};

} // namespace quilltide

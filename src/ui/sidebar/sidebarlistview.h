#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

#include <QListView>

namespace quilltide {

// A sidebar list of painted rows. A click reports the part of the row it hit (the row, a
// button, a chip); Enter reports the current row; the context-menu key or a right click
// asks for the row's menu. The rows reach screen readers through the model's texts.
class SidebarListView final : public QListView {
    Q_OBJECT
public:
    explicit SidebarListView(QWidget *parent = nullptr);

    void setRowDelegate(SidebarRowDelegate *delegate);
    SidebarRowDelegate *rowDelegate() const { return m_delegate; }

    // Grows with its rows up to `maxHeight`, then scrolls (0: fills what the layout gives).
    void setMaximumContentHeight(int maxHeight);
    int maximumContentHeight() const { return m_maxContentHeight; }
    // The rectangle of what `target` stands for on `row`, e.g. for tests and menus.
    RowHit hitAt(const QModelIndex &index, const QPoint &point) const;
    QStyleOptionViewItem optionFor(const QModelIndex &index) const;

Q_SIGNALS:
    // `globalPos` is where a menu for it belongs.
    void rowHit(const QModelIndex &index, const RowHit &hit, const QPoint &globalPos);
    void contextMenuWanted(const QModelIndex &index, const QPoint &globalPos);
    // A list that grows with its rows took a new height.
    void heightFitted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void fitHeight();

    SidebarRowDelegate *m_delegate = nullptr;
    QPersistentModelIndex m_pressed;
    int m_maxContentHeight = 0;
};

} // namespace quilltide

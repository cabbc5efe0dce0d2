/*
 * Shows painted rows in a list and turns mouse and keyboard input into the signals rowHit and
 * contextMenuWanted. A press is remembered in m_pressed, and a left release on the same row asks
 * the row delegate which part was hit. Given a height limit, the list also sizes itself: fitHeight
 * adds up the delegate's size hints after model changes and, for wrapping chips, after a resize.
 * That depends on the model being set before setRowDelegate is called.
 */
#include "ui/sidebar/sidebarlistview.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace quilltide {

SidebarListView::SidebarListView(QWidget *parent)
    : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not repaint the lit buttons.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::StrongFocus);
}

void SidebarListView::setRowDelegate(SidebarRowDelegate *delegate) {
    m_delegate = delegate;
    setItemDelegate(delegate);
    // The connections go to the model present now, so a model set later would not trigger a refit
    // when its rows change.
    if (model()) {
        connect(model(), &QAbstractItemModel::modelReset, this, &SidebarListView::fitHeight);
        connect(model(), &QAbstractItemModel::rowsInserted, this, &SidebarListView::fitHeight);
        connect(model(), &QAbstractItemModel::rowsRemoved, this, &SidebarListView::fitHeight);
    }
    fitHeight();
}

void SidebarListView::setMaximumContentHeight(int maxHeight) {
    m_maxContentHeight = maxHeight;
    fitHeight();
}

void SidebarListView::fitHeight() {
    // With no limit the height is left to the layout, and heightFitted is not emitted.
    if (m_maxContentHeight <= 0 || !model())
        return;
    int height = 0;
    const int rows = model()->rowCount();
    if (flow() == QListView::LeftToRight && isWrapping()) {
        // Chips wrap into lines across the width.
        const int width = qMax(1, viewport()->width());
        int x = 0;
        int line = 0;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model()->index(row, 0);
            const QSize size = itemDelegate()->sizeHint(optionFor(index), index);
            // The x > 0 test keeps a chip wider than the view on a line of its own instead of
            // opening an empty one. With width 200, spacing 0 and three chips of 80 by 24, the
            // third would end at 240, so it wraps and the total is 48.
            if (x > 0 && x + size.width() > width) {
                height += line;
                x = 0;
                line = 0;
            }
            x += size.width() + spacing();
            line = qMax(line, size.height() + spacing());
        }
        height += line;
    } else {
        // Measuring stops once the limit is reached, so a long model costs few size hints. With a
        // limit of 140 and rows of 36, it ends after the fourth row at 144, which is cut to 140
        // below.
        for (int row = 0; row < rows && height < m_maxContentHeight; ++row) {
            const QModelIndex index = model()->index(row, 0);
            height += itemDelegate()->sizeHint(optionFor(index), index).height() + 2 * spacing();
        }
    }
    setFixedHeight(qMin(height, m_maxContentHeight) + 2 * frameWidth());
    updateGeometry();
    Q_EMIT heightFitted();
}

QSize SidebarListView::sizeHint() const {
    return QSize(QListView::sizeHint().width(), m_maxContentHeight > 0 ? height() : 120);
}

QSize SidebarListView::minimumSizeHint() const {
    return QSize(0, m_maxContentHeight > 0 ? height() : 60);
}

QStyleOptionViewItem SidebarListView::optionFor(const QModelIndex &index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = index.isValid() ? visualRect(index) : QRect();
    // A row that has no laid-out rectangle yet still gets the viewport's width, so a delegate can
    // measure against it.
    if (option.rect.isEmpty())
        option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}

RowHit SidebarListView::hitAt(const QModelIndex &index, const QPoint &point) const {
    if (!m_delegate || !index.isValid())
        return {};
    return m_delegate->hitTest(optionFor(index), index, point);
}

void SidebarListView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Only wrapped chips depend on the width for their line count; plain rows keep the height they
    // have.
    if (flow() == QListView::LeftToRight && isWrapping())
        fitHeight();
}

void SidebarListView::mousePressEvent(QMouseEvent *event) {
    // The index is persistent, so it follows its row if the model moves rows before the release,
    // and turns invalid if the row is removed.
    m_pressed = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void SidebarListView::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    m_pressed = QModelIndex();
    QListView::mouseReleaseEvent(event);
    if (!click)
        return;
    const RowHit hit = hitAt(index, point);
    if (hit.target == RowHit::Target::None)
        return;
    // A menu opens under the hit part, or at the pointer if the delegate gave no rectangle.
    const QPoint below =
        viewport()->mapToGlobal(hit.rect.isValid() ? hit.rect.bottomLeft() : point);
    Q_EMIT rowHit(index, hit, below);
}

void SidebarListView::mouseDoubleClickEvent(QMouseEvent *event) {
    // A double click is two clicks here, not an edit or a second opening.
    event->accept();
}

void SidebarListView::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    // Hover buttons light up under the pointer.
    viewport()->update();
}

void SidebarListView::leaveEvent(QEvent *event) {
    QListView::leaveEvent(event);
    // Paints once more without the pointer inside, so a button that was lit goes dark.
    viewport()->update();
}

void SidebarListView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid() &&
        (index.flags() & Qt::ItemIsSelectable)) {
        const QRect rect = visualRect(index);
        Q_EMIT rowHit(index, RowHit{RowHit::Target::Row, {}, {}, rect},
                      viewport()->mapToGlobal(rect.bottomLeft()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void SidebarListView::contextMenuEvent(QContextMenuEvent *event) {
    // The menu key has no meaningful pointer position, so it acts on the current row.
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable)) {
        event->ignore();
        return;
    }
    // The row becomes current before the signal goes out, so receivers see the menu's row as the
    // selected one.
    setCurrentIndex(index);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).bottomLeft());
    Q_EMIT contextMenuWanted(index, at);
    event->accept();
}

} // namespace quilltide

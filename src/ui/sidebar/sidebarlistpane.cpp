/*
 * Keeps a list and a text for the empty case in one stack and shows the text while the list has no
 * model or no rows. The decision is made in refreshState(), which follow() ties to the model's
 * resets, insertions and removals and to the list's height changes. follow() needs the list's
 * model to be set beforehand, since it connects to it directly.
 */
#include "ui/sidebar/sidebarlistpane.h"

#include "ui/sidebar/sidebarlistview.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quilltide {

SidebarListPane::SidebarListPane(SidebarListView *list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_empty(new QWidget(this))
    , m_text(new QLabel(m_empty))
    , m_hint(new QLabel(m_empty))
    , m_stack(new QStackedLayout(this)) {
    m_text->setObjectName(QStringLiteral("emptyText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setProperty("muted", true);
    m_hint->setObjectName(QStringLiteral("emptyHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setProperty("muted", true);
    auto *layout = new QVBoxLayout(m_empty);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    layout->addWidget(m_text);
    layout->addWidget(m_hint);
    layout->addStretch(1);
    // From here on the pane is the list's parent and deletes it along with itself.
    list->setParent(this);
    m_stack->addWidget(list);
    m_stack->addWidget(m_empty);
}

void SidebarListPane::follow() {
    QAbstractItemModel *model = m_list->model();
    connect(model, &QAbstractItemModel::modelReset, this, &SidebarListPane::refreshState);
    connect(model, &QAbstractItemModel::rowsInserted, this, &SidebarListPane::refreshState);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SidebarListPane::refreshState);
    // In a section the pane copies the list's height, so it has to hear when the list has fitted
    // itself to its rows.
    connect(m_list, &SidebarListView::heightFitted, this, &SidebarListPane::refreshState);
    refreshState();
}

void SidebarListPane::setEmptyText(const QString &text, const QString &hint) {
    m_text->setText(text);
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    // This minimum is also the height refreshState() gives an empty pane in a section: 32 for the
    // text alone, 60 when a hint stands below it.
    m_empty->setMinimumHeight(hint.isEmpty() ? 32 : 60);
    // The pane may be showing the text already, and its fixed height then has to follow the new
    // minimum.
    refreshState();
}

bool SidebarListPane::showsEmptyText() const {
    return m_stack->currentWidget() == m_empty;
}

QString SidebarListPane::emptyText() const {
    return m_text->text();
}

QString SidebarListPane::emptyHint() const {
    return m_hint->text();
}

void SidebarListPane::refreshState() {
    const bool empty = !m_list->model() || m_list->model()->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget *>(m_list));
    // A list in a section is as tall as its rows, or as its text when it has none.
    if (m_list->maximumContentHeight() > 0)
        setFixedHeight(empty ? m_empty->minimumHeight() : m_list->height());
}

} // namespace quilltide

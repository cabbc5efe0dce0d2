/*
 * Shows two panes in a splitter, with actions that float over its handle when the width class is
 * Wide and sit in a row below otherwise. An event filter on the splitter makes the first even
 * split and keeps each pane's minimum share; one on the handle keeps the round action centred on
 * it. Both panes have to be in the splitter before setActions(), which needs the handle between
 * them, and setSecondaryActions() has to follow it, since it adds to the row created there.
 */
#include "ui/widgets/twopaneview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quilltide {

namespace {

constexpr int kHandleWidth = 16;
constexpr int kMargin = 16;
constexpr int kNarrowMargin = 12;
constexpr int kSecondGap = 10;

} // namespace

TwoPaneView::TwoPaneView(QWidget *parent)
    : QWidget(parent)
    , m_splitter(new QSplitter(Qt::Horizontal, this)) {
    m_splitter->setObjectName(QStringLiteral("workspacePanes"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(kHandleWidth);
    m_splitter->installEventFilter(this);
    m_panesRow = new QVBoxLayout;
    m_panesRow->setContentsMargins(kMargin, 8, kMargin, 8);
    m_panesRow->addWidget(m_splitter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(m_panesRow, 1);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { enforcePaneMinimum(); });
}

void TwoPaneView::setActions(QWidget *round, QWidget *wide) {
    m_round = round;
    m_wide = wide;
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    // The round action follows the handle's own geometry: the splitter moves its handle only
    // after its resize event, so placing from that event would lag one layout behind.
    m_splitter->handle(1)->installEventFilter(this);
    m_wideRow = new QHBoxLayout;
    m_wideRow->setContentsMargins(16, 0, 16, 8);
    m_wideRow->addWidget(m_wide, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(m_wideRow);
    // Applies the stored class again, because earlier calls had no actions yet to show or hide.
    setWidthClass(m_widthClass);
}

void TwoPaneView::setSecondaryActions(QWidget *round, QWidget *wide) {
    m_secondRound = round;
    m_secondWide = wide;
    m_wideRow->addWidget(m_secondWide);
    setWidthClass(m_widthClass);
}

void TwoPaneView::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    // Off the handle the main action needs no wide handle; a narrow column needs the room.
    const bool narrow = widthClass == WidthClass::Narrow;
    m_splitter->setHandleWidth(narrow ? kHandleWidth / 2 : kHandleWidth);
    const int side = narrow ? kNarrowMargin : kMargin;
    m_panesRow->setContentsMargins(side, 8, side, 8);
    // Handle width and margins apply even before there are actions.
    if (!m_round)
        return;
    const bool wide = widthClass == WidthClass::Wide;
    m_round->setVisible(wide);
    m_wide->setVisible(!wide);
    if (m_secondRound) {
        m_secondRound->setVisible(wide);
        m_secondWide->setVisible(!wide);
    }
    placeRoundAction();
}

bool TwoPaneView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_splitter && event->type() == QEvent::Resize) {
        // Done once, at the first real width, so later resizes keep the user's split. A width of
        // 1016 with a handle of 16 gives 500 each.
        if (!m_splitDone && m_splitter->width() > 0) {
            // Both panes start at half the width.
            m_splitDone = true;
            const int half = (m_splitter->width() - m_splitter->handleWidth()) / 2;
            m_splitter->setSizes({half, half});
        }
        enforcePaneMinimum();
    }
    if (m_splitter->count() > 1 && watched == m_splitter->handle(1)) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            placeRoundAction();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TwoPaneView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    placeRoundAction();
}

void TwoPaneView::placeRoundAction() {
    if (!m_round || m_splitter->count() < 2 || m_widthClass != WidthClass::Wide)
        return;
    const QWidget *handle = m_splitter->handle(1);
    // move() takes the parent's coordinates, so the round actions have to be direct children of
    // this view.
    const QPoint centre = handle->mapTo(this, handle->rect().center());
    // QRect::center() rounds down: across a handle 16 wide it is 7, and the added 1 puts the
    // middle of an evenly wide button at 8.
    m_round->move(centre.x() - m_round->width() / 2 + 1, centre.y() - m_round->height() / 2);
    m_round->raise();
    if (m_secondRound) {
        // bottom() is the last row inside, hence the 1: an action at 100 that is 40 high ends at
        // 139, and the second starts at 150.
        const int top = m_round->geometry().bottom() + 1 + kSecondGap;
        m_secondRound->move(centre.x() - m_secondRound->width() / 2 + 1, top);
        m_secondRound->raise();
    }
}

void TwoPaneView::enforcePaneMinimum() {
    const QList<int> sizes = m_splitter->sizes();
    // Until both panes are in, there is nothing to balance.
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return;
    const int minimum = static_cast<int>(std::ceil(total * kMinimumPaneShare));
    // With a share of 0.3, for instance, a total of 1000 keeps the left pane between 300 and 700,
    // which leaves the right one at least 300 too.
    const int left = std::clamp(sizes[0], minimum, total - minimum);
    if (left != sizes[0])
        m_splitter->setSizes({left, total - left});
}

} // namespace quilltide
